// UART0 driver: raw bytes, polled, no translation. Bytes go out either at
// once (uart0Putch, which waits for the line) or through a small queue that
// uart0Drain empties a FIFO at a time without waiting; the line carries them
// in the order they were given either way.
#pragma once

#include <cstdint>

namespace fw {

// Bytes waiting in the transmit queue; written here only.
extern uint8_t iTxQueued;

// Selects the UART0 pins and programs divisor, line mode and FIFO control.
void uart0Init(uint16_t divisor, uint8_t mode, uint8_t fifo);
// Waits until the transmitter can take a byte, sends it; returns it (0..255).
int uart0Putch(int ch);
// Queues a byte for uart0Drain; waits only while the queue is full. Returns
// the byte (0..255).
int uart0Queue(int ch);
// Sends what the transmitter can take of the queue now; true once it is empty.
bool uart0Drain();
// Sends every byte up to the zero; returns a pointer to the zero.
const char* uart0Puts(const char* text);
// The next received byte (0..255), or -1 at once when none is waiting.
int uart0Getch();

}  // namespace fw
