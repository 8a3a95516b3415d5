// UART0 driver: raw bytes, polled, no translation.
#pragma once

#include <cstdint>

namespace fw {

// Selects the UART0 pins and programs divisor, line mode and FIFO control.
void uart0Init(uint16_t divisor, uint8_t mode, uint8_t fifo);
// Waits until the transmitter can take a byte, sends it; returns it (0..255).
int uart0Putch(int ch);
// Sends every byte up to the zero; returns a pointer to the zero.
const char* uart0Puts(const char* text);
// The next received byte (0..255), or -1 at once when none is waiting.
int uart0Getch();

}  // namespace fw
