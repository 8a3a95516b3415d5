// UART0 at 0xE000C000, a 16C550 as the LPC2103 has it: divisor latch and
// fractional divider, 16-byte FIFOs, line status timed from the bit rate
// PCLK / (16 x divisor x (1 + DIVADDVAL / MULVAL)) and the frame length set
// in LCR. A transmitted byte leaves when its stop bit ends; a received byte
// lands in the FIFO when its stop bit ends, and is lost with OE set when the
// FIFO is full. Interrupts: receive line status, receive data available
// and THRE (the character time-out is not modelled).
#pragma once

#include <cstdint>
#include <deque>

#include "sim/chip/peripheral.h"
#include "sim/chip/scb.h"

namespace sim {

class Uart : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0xE000C000;
  static constexpr unsigned kFifoDepth = 16;
  static constexpr unsigned kVicSource = 6;
  using Sink = void (*)(void* ctx, uint8_t byte, Cycle at);

  Uart(Scheduler& sched, const Scb& scb, InterruptLines& irq);

  uint32_t read(uint32_t offset, unsigned bytes, Cycle now) override;
  void write(uint32_t offset, unsigned bytes, uint32_t value, Cycle now) override;
  bool decodes(uint32_t offset) const override;

  // Every transmitted byte, at the end of its stop bit.
  void setSink(Sink fn, void* ctx) { sink_ = fn; sinkCtx_ = ctx; }
  // Queues a byte that a terminal starts sending at `at`; bytes queued
  // together follow each other back to back.
  void receive(uint8_t byte, Cycle at);

  // One bit and one whole frame, in CPU clocks (frame in half bits for 1.5
  // stop bits).
  double bitCycles() const;
  Cycle frameCycles() const;

 private:
  static void onEvent(void* ctx, Cycle when);
  void advance(Cycle now);
  void startTx(Cycle at);
  void nextArrival(Cycle after);
  void reschedule();
  void updateIrq();
  unsigned depth() const { return (fcr_ & 1u) ? kFifoDepth : 1; }
  unsigned trigger() const;

  Scheduler& sched_;
  const Scb& scb_;
  InterruptLines& irq_;
  int slot_;
  Sink sink_ = nullptr;
  void* sinkCtx_ = nullptr;

  uint8_t dll_ = 1, dlm_ = 0, ier_ = 0, fcr_ = 0, lcr_ = 0, scr_ = 0, acr_ = 0;
  uint8_t fdr_ = 0x10, ter_ = 0x80;
  uint8_t lsrErrors_ = 0;  // OE, PE, FE, BI: cleared by reading LSR
  bool threIrq_ = false;

  uint8_t tx_[kFifoDepth] = {};
  unsigned txHead_ = 0, txCount_ = 0;
  bool shifting_ = false;
  uint8_t shiftByte_ = 0;
  Cycle shiftEnd_ = 0;

  uint8_t rx_[kFifoDepth] = {};
  unsigned rxHead_ = 0, rxCount_ = 0;
  struct Pending { uint8_t byte; Cycle at; };
  std::deque<Pending> incoming_;
  Cycle rxNext_ = kNever, lastArrival_ = 0;
};

}  // namespace sim
