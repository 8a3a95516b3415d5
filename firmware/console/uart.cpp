// UART0 driver: polled in both directions, no translation; a small transmit
// queue lets a reply go out while the player keeps mixing.
#include "firmware/console/uart.h"

#include "firmware/board/pins.h"
#include "firmware/chip/lpc2103.h"

namespace fw {

constinit uint8_t iTxQueued = 0;

namespace {

constexpr uint32_t LCR_DLAB = 0x80;
constexpr uint32_t PINSEL_UART = 1;
// Holds the longest reply to a console key (the long status line, 57 bytes).
constexpr uint32_t TX_QUEUE_SIZE = 64;
// What the transmit FIFO takes once THRE says it is empty.
constexpr uint32_t TX_FIFO_DEPTH = 16;

constinit uint8_t txQueue[TX_QUEUE_SIZE] = {};
constinit uint8_t txHead = 0;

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
  iTxQueued = 0;
}

namespace {

bool transmitterEmpty() { return (chip::read(chip::U0LSR) & chip::ULSR_THRE) != 0; }

// Hands the oldest queued byte to the transmitter.
void sendQueued() {
  chip::write(chip::U0THR, txQueue[txHead]);
  txHead = static_cast<uint8_t>((txHead + 1) % TX_QUEUE_SIZE);
  --iTxQueued;
}

}  // namespace

// Moves up to a FIFO's worth of queued bytes into an empty transmitter.
bool uart0Drain() {
  if (iTxQueued != 0 && transmitterEmpty()) {
    for (uint32_t n = 0; n < TX_FIFO_DEPTH && iTxQueued != 0; ++n) sendQueued();
  }
  return iTxQueued == 0;
}

// Queues the byte behind the others; waits only while the queue is full.
int uart0Queue(int ch) {
  while (iTxQueued == TX_QUEUE_SIZE) uart0Drain();
  const uint32_t byte = static_cast<uint32_t>(ch) & 0xFFu;
  txQueue[(txHead + iTxQueued) % TX_QUEUE_SIZE] = static_cast<uint8_t>(byte);
  ++iTxQueued;
  return static_cast<int>(byte);
}

// Sends the byte behind the queued ones, each waiting for an empty
// transmitter; returns the byte. A leaf: it sits at the end of the deepest
// call chains.
int uart0Putch(int ch) {
  for (;;) {
    while (!transmitterEmpty()) {
    }
    if (iTxQueued == 0) break;
    sendQueued();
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
