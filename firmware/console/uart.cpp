// UART0 driver: polled in both directions, no buffering, no translation.
#include "firmware/console/uart.h"

#include "firmware/board/pins.h"
#include "firmware/chip/lpc2103.h"

namespace fw {
namespace {

constexpr uint32_t LCR_DLAB = 0x80;
constexpr uint32_t PINSEL_UART = 1;

constexpr uint32_t UART_PINS_MASK = board::TXD0.pinselMask() | board::RXD0.pinselMask();
constexpr uint32_t UART_PINS_FUNC =
    board::TXD0.pinsel(PINSEL_UART) | board::RXD0.pinsel(PINSEL_UART);
static_assert(board::TXD0.pinselWord() == 0 && board::RXD0.pinselWord() == 0);

}  // namespace

// Selects TxD0/RxD0 and programs the UART; the FIFOs stay off while the divisor
// latch is open, as the user manual asks.
void uart0Init(uint16_t divisor, uint8_t mode, uint8_t fifo) {
  chip::modify(chip::PINSEL0, ~UART_PINS_MASK, UART_PINS_FUNC);
  chip::write(chip::U0IER, 0);
  chip::write(chip::U0FCR, 0);
  chip::write(chip::U0LCR, LCR_DLAB);
  chip::write(chip::U0DLL, divisor & 0xFFu);
  chip::write(chip::U0DLM, (divisor >> 8) & 0xFFu);
  chip::write(chip::U0LCR, mode & ~LCR_DLAB);
  chip::write(chip::U0FCR, fifo);
}

// Waits for an empty transmit holding register, then sends; returns the byte.
int uart0Putch(int ch) {
  while ((chip::read(chip::U0LSR) & chip::ULSR_THRE) == 0) {
  }
  const uint32_t byte = static_cast<uint32_t>(ch) & 0xFFu;
  chip::write(chip::U0THR, byte);
  return static_cast<int>(byte);
}

// Sends the text unchanged; returns a pointer to its terminating zero.
const char* uart0Puts(const char* text) {
  while (*text != '\0') uart0Putch(static_cast<unsigned char>(*text++));
  return text;
}

// The next received byte 0..255, or -1 without waiting.
int uart0Getch() {
  if ((chip::read(chip::U0LSR) & chip::ULSR_RDR) == 0) return -1;
  return static_cast<int>(chip::read(chip::U0RBR) & 0xFFu);
}

}  // namespace fw
