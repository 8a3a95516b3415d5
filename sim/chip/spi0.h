// SPI0 of the LPC2103 (S0SPCR, S0SPSR, S0SPDR, S0SPCCR, S0SPINT), modelled
// for slave mode, where the board selects the port and supplies the clock.
//
// Data path and timing of one slave transfer:
// - The board's SpiSlaveBus says when a select window opens (SSEL0 falls)
//   and when the last sampling edge of SCK0 falls inside it. A transfer that
//   still needs bits when SSEL0 rises is a slave abort (ABRT).
// - The port is single-buffered: a write of S0SPDR loads the shift register
//   at once, and goes out in the next transfer. A write between a window's
//   opening and its last sampling edge is a write collision: WCOL is set and
//   the word is dropped.
// - At the last sampling edge the word that was in the shift register has
//   gone out on MISO0 and is handed to the sink with that time; the bits
//   received on MOSI0 (P0.6, which reads 0 unless it has the MOSI0 function;
//   then all bits take the pin's level) become the read data and remain in
//   the shift register, so a transfer with no write in between sends them.
//   SPIF is set (ROVR too if SPIF was still set), and with SPIE the
//   interrupt flag in S0SPINT, which drives VIC source 10 until 1 is written
//   to it.
// - SPIF and WCOL clear on a read of S0SPSR followed by an access of
//   S0SPDR; ROVR and ABRT clear on the read of S0SPSR.
// - Transfers happen only with MSTR = 0 and P0.4 (SCK0) and P0.7 (SSEL0) in
//   their SPI0 functions. Without the MISO0 function on P0.5, the sink gets
//   the pin's level on every bit (0x0000 or 0xFFFF). BitEnable with BITS
//   8..15 sets the length; otherwise (and BITS = 0) 8 or 16 bits as the
//   manual gives.
// - Master mode: a write of S0SPDR shifts for bits x S0SPCCR PCLK periods
//   (S0SPCCR below 8 is taken as 8) and ends like a slave transfer; MISO
//   reads 0. Nothing goes to the sink.
// Every access first completes the transfers that ended before `now`.
#pragma once

#include <cstdint>

#include "sim/chip/peripheral.h"

namespace sim {

// The board side of SPI0 in slave mode.
class SpiSlaveBus {
 public:
  struct Window {
    Cycle start = kNever;  // SSEL0 falls
    Cycle end = kNever;    // last sampling edge, or SSEL0 rising when aborted
    bool complete = false; // all `bits` sampled before SSEL0 rose
  };
  virtual ~SpiSlaveBus() = default;
  // The first select window that opens at or after `after`, for a transfer
  // of `bits` sampled on rising (or falling) SCK0 edges; start = kNever when
  // the board is not clocking.
  virtual Window nextWindow(unsigned bits, bool sampleOnRising, Cycle after) = 0;
};

class Spi0 final : public Peripheral {
 public:
  enum Reg : uint32_t { SPCR = 0x00, SPSR = 0x04, SPDR = 0x08, SPCCR = 0x0C, SPINT = 0x1C };
  enum Status : uint32_t { ABRT = 1u << 3, MODF = 1u << 4, ROVR = 1u << 5, WCOL = 1u << 6, SPIF = 1u << 7 };
  static constexpr unsigned kVicSource = 10;
  static constexpr unsigned kSck0Pin = 4, kMiso0Pin = 5, kMosi0Pin = 6, kSsel0Pin = 7;
  using PclkDivisor = unsigned (*)(void* ctx);
  // One word sent on MISO0, at the time its transfer completed.
  using WordSink = void (*)(void* ctx, uint16_t word, Cycle when);

  Spi0(Scheduler& scheduler, InterruptLines& irq, PinState& pins, PclkDivisor pclk, void* pclkCtx);

  uint32_t read(uint32_t offset, unsigned bytes, Cycle now) override;
  void write(uint32_t offset, unsigned bytes, uint32_t value, Cycle now) override;
  bool decodes(uint32_t offset) const override;

  void setBus(SpiSlaveBus* bus) { bus_ = bus; }
  void setSink(WordSink fn, void* ctx) { sink_ = fn; sinkCtx_ = ctx; }
  // The board's clock or framing changed (the divider's listener).
  void clockChanged(Cycle now);
  // A PINSEL write may have changed SCK0/MISO0/MOSI0/SSEL0; a transfer under
  // way is kept when SCK0 and SSEL0 keep their functions.
  void pinsChanged(Cycle now);

  uint64_t transfers() const { return transfers_; }
  uint64_t collisions() const { return collisions_; }

 private:
  unsigned bits() const;
  bool slaveActive() const;
  void finishDue(Cycle now);
  void complete(Cycle when, uint16_t in);
  void scheduleNext(Cycle after);
  void updateIrq();
  static void onEvent(void* ctx, Cycle when);

  Scheduler& sched_;
  InterruptLines& irq_;
  PinState& pins_;
  PclkDivisor pclk_;
  void* pclkCtx_;
  SpiSlaveBus* bus_ = nullptr;
  WordSink sink_ = nullptr;
  void* sinkCtx_ = nullptr;
  int slot_;

  uint32_t spcr_ = 0, spsr_ = 0, spccr_ = 0, spint_ = 0;
  uint16_t shift_ = 0, rx_ = 0;
  bool statusRead_ = false;
  SpiSlaveBus::Window window_{};
  bool masterBusy_ = false;
  bool active_ = false;
  uint64_t transfers_ = 0, collisions_ = 0;
  bool irqLevel_ = false;
};

}  // namespace sim
