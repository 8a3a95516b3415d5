// The SSP of the LPC2103 (SSPCR0/1, SSPDR, SSPSR, SSPCPSR, SSPIMSC, SSPRIS,
// SSPMIS, SSPICR), modelled as a master with 8-entry transmit and receive
// FIFOs and frames of 4 to 16 bits.
//
// Timing: a frame of n bits takes n bit periods of CPSDVSR x (SCR + 1) PCLK
// periods (CPSDVSR's bit 0 reads 0; a CPSDVSR of 0 is taken as 2). While
// the port is enabled (SSE) as master, frames start back to back as long as
// the transmit FIFO holds data; each one is exchanged with the board's
// SspDevice when its last bit has been clocked, and what the device returns
// enters the receive FIFO then. A frame received with the receive FIFO full
// is lost and sets the overrun flag. Loop-back mode (LBM) returns the
// transmitted frame and keeps the device out. Slave mode (MS) is not clocked
// by anything on this board: its frames never move.
//
// Status: BSY while a frame shifts or the transmit FIFO holds data; TFE,
// TNF, RNE, RFF from the FIFO levels. Raw interrupt status: TXRIS while the
// transmit FIFO is at most half full (4 entries or fewer), RXRIS while the
// receive FIFO is at least half full (4 or more), RTRIS once the receive
// FIFO has held data for 32 bit periods with no frame received and no read
// (a read or an SSPICR write of bit 1 clears it), RORRIS on overrun (SSPICR
// bit 0 clears it). The interrupt to the VIC (source 11) is SSPMIS != 0.
//
// SSEL1 (P0.21 in its SSEL1 function) is driven low from the first bit of a
// frame to its last and high between frames; in CPHA = 1 it stays low across
// frames that follow back to back. The SspDevice is told the frame's start
// and end and decides from the pins who sees it.
#pragma once

#include <cstdint>

#include "sim/chip/peripheral.h"

namespace sim {

// The board side of the SSP: one frame exchanged per call, in time order.
class SspDevice {
 public:
  virtual ~SspDevice() = default;
  // `out`: the frame shifted out on MOSI1 (its low `bits` bits, sent most
  // significant first) from `start` to `end`. Returns what the board drove
  // on MISO1 (low `bits` bits).
  virtual uint16_t exchange(uint16_t out, unsigned bits, Cycle start, Cycle end) = 0;
};

class Ssp final : public Peripheral {
 public:
  enum Reg : uint32_t { CR0 = 0x00, CR1 = 0x04, DR = 0x08, SR = 0x0C, CPSR = 0x10,
                        IMSC = 0x14, RIS = 0x18, MIS = 0x1C, ICR = 0x20 };
  enum Status : uint32_t { TFE = 1u << 0, TNF = 1u << 1, RNE = 1u << 2, RFF = 1u << 3, BSY = 1u << 4 };
  enum Irq : uint32_t { ROR = 1u << 0, RT = 1u << 1, RX = 1u << 2, TX = 1u << 3 };
  static constexpr unsigned kVicSource = 11;
  static constexpr unsigned kFifoDepth = 8;
  static constexpr unsigned kTimeoutBits = 32;
  using PclkDivisor = unsigned (*)(void* ctx);

  Ssp(Scheduler& scheduler, InterruptLines& irq, PclkDivisor pclk, void* pclkCtx);

  uint32_t read(uint32_t offset, unsigned bytes, Cycle now) override;
  void write(uint32_t offset, unsigned bytes, uint32_t value, Cycle now) override;
  bool decodes(uint32_t offset) const override;

  void setDevice(SspDevice* device) { device_ = device; }
  // Length of one frame in CPU cycles with the current settings.
  Cycle frameCycles() const;
  uint64_t frames() const { return frames_; }

 private:
  struct Fifo {
    uint16_t data[kFifoDepth] = {};
    unsigned head = 0, count = 0;
    bool full() const { return count == kFifoDepth; }
    void push(uint16_t v) { data[(head + count) % kFifoDepth] = v; ++count; }
    uint16_t pop() { uint16_t v = data[head]; head = (head + 1) % kFifoDepth; --count; return v; }
  };
  unsigned bits() const { return (cr0_ & 0xF) + 1; }
  bool running() const;
  Cycle bitCycles() const;
  void advance(Cycle now);
  void startFrame(Cycle at);
  uint32_t raw(Cycle now);
  void update(Cycle now);
  static void onEvent(void* ctx, Cycle when);

  Scheduler& sched_;
  InterruptLines& irq_;
  PclkDivisor pclk_;
  void* pclkCtx_;
  SspDevice* device_ = nullptr;
  int slot_;

  uint32_t cr0_ = 0, cr1_ = 0, cpsr_ = 0, imsc_ = 0;
  bool ror_ = false, rt_ = false;
  Fifo tx_, rx_;
  bool shifting_ = false;
  uint16_t shiftOut_ = 0;
  unsigned shiftBits_ = 8;
  Cycle frameStart_ = 0, frameEnd_ = kNever;
  Cycle rxQuietSince_ = 0;  // last frame received or FIFO read
  uint64_t frames_ = 0;
  bool irqLevel_ = false;
};

}  // namespace sim
