// The LPC2103 as the CPU core sees it: 32 KB of flash at 0 behind the memory
// accelerator, 8 KB of SRAM at 0x40000000, the fast GPIO on the local bus,
// the peripheral bus (VPB) from 0xE0000000 and the VIC at 0xFFFFF000.
// It is the core's Bus: each access adds its whole cost in CPU clocks to
// `now`. The chip owns the timeline (Scheduler) and the blocks of the core
// of the part (SCB, pin select, GPIO, VIC, UART0, A/D); other blocks are
// mounted with attach().
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "sim/chip/adc.h"
#include "sim/chip/clock.h"
#include "sim/chip/gpio.h"
#include "sim/chip/mam.h"
#include "sim/chip/pinsel.h"
#include "sim/chip/scb.h"
#include "sim/chip/scheduler.h"
#include "sim/chip/uart.h"
#include "sim/chip/vic.h"

namespace sim {

class Lpc2103 {
 public:
  static constexpr uint32_t kFlashSize = 32 * 1024;
  static constexpr uint32_t kRamBase = 0x40000000;
  static constexpr uint32_t kRamSize = 8 * 1024;
  static constexpr uint32_t kVpbBase = 0xE0000000;
  static constexpr uint32_t kVpbSlot = 0x4000;  // one block per 16 KB
  static constexpr unsigned kVpbSlots = 128;
  // Bus costs outside the flash, in CPU clocks. The manual gives none for
  // the bridges: a peripheral-bus access is taken as 3 clocks plus the
  // PCLK divisor (the wait for the next PCLK edge), an AHB access (the VIC)
  // as 2, a local-bus access (fast GPIO, SRAM) as 1.
  static constexpr unsigned kVpbBaseCost = 3;
  static constexpr unsigned kAhbCost = 2;

  // An access that nothing decodes.
  struct Unmapped {
    uint32_t addr = 0;
    uint32_t pc = 0;
    unsigned bytes = 0;
    bool write = false;
    bool fetch = false;
    Cycle at = 0;
  };
  using UnmappedHandler = void (*)(void* ctx, const Unmapped& access);
  using PcProbe = uint32_t (*)(void* ctx);
  // Every access to a peripheral block, after it was made (the value read
  // or written).
  using AccessTrace = void (*)(void* ctx, uint32_t addr, unsigned bytes, bool write,
                               uint32_t value, Cycle at);

  Lpc2103();
  Lpc2103(const Lpc2103&) = delete;
  Lpc2103& operator=(const Lpc2103&) = delete;

  // The Bus of sim/cpu.
  [[gnu::always_inline]] uint32_t fetch(uint32_t addr, unsigned bytes, bool seq, uint64_t& now) {
    if (addr < kFlashSize && !(addr < 0x40 && scb_.memmap() != 1)) {
      now += mam_.fetch(addr, seq, now);
      return load(flash_.data(), addr, bytes);
    }
    if (addr - kRamBase < kRamSize) {
      now += 1;
      return load(ram_.data(), addr - kRamBase, bytes);
    }
    return slowRead(addr, bytes, now, true);
  }
  [[gnu::always_inline]] uint32_t read(uint32_t addr, unsigned bytes, bool seq, uint64_t& now) {
    (void)seq;
    if (addr - kRamBase < kRamSize) {
      now += 1;
      return load(ram_.data(), addr - kRamBase, bytes);
    }
    if (addr < kFlashSize && !(addr < 0x40 && scb_.memmap() != 1)) {
      now += mam_.read(addr);
      return load(flash_.data(), addr, bytes);
    }
    return slowRead(addr, bytes, now, false);
  }
  [[gnu::always_inline]] void write(uint32_t addr, unsigned bytes, uint32_t value, bool seq,
                                    uint64_t& now) {
    (void)seq;
    if (addr - kRamBase < kRamSize) {
      now += 1;
      store(ram_.data(), addr - kRamBase, bytes, value);
      return;
    }
    slowWrite(addr, bytes, value, now);
  }
  // The two fetches that refill the pipeline after a branch (N at `addr`,
  // then S at the next instruction), whose opcodes the core discards: only
  // their cost, and the memory accelerator's state, when both lie in the
  // flash or both in the SRAM; anything else is fetched as usual.
  [[gnu::always_inline]] void refill(uint32_t addr, unsigned bytes, uint64_t& now) {
    const uint32_t next = addr + bytes;
    if (addr >= 0x40 && next < kFlashSize) {
      now += mam_.fetch(addr, false, now);
      now += mam_.fetch(next, true, now);
      return;
    }
    if (addr - kRamBase < kRamSize && next - kRamBase < kRamSize) {
      now += 2;
      return;
    }
    fetch(addr, bytes, false, now);
    fetch(next, bytes, true, now);
  }
  bool fault = false;

  // Mounts a block at `base` for `size` bytes; on the peripheral bus in
  // whole 16 KB slots, elsewhere as one range.
  void attach(uint32_t base, uint32_t size, Peripheral& block);

  // The flash image (bytes beyond 32 KB are ignored); erased flash reads
  // 0xFF.
  void loadFlash(std::span<const uint8_t> image, uint32_t offset = 0);
  // For callers that run firmware functions without the reset code: puts
  // contents that run at `runAddr` in RAM (the initialised data and the code
  // that runs from RAM) where the reset code's copy would leave them.
  void placeInRam(std::span<const uint8_t> contents, uint32_t runAddr);
  // The boot loader's rule: the eight vector words sum to 0 mod 2^32.
  bool vectorsValid() const;
  uint8_t* flash() { return flash_.data(); }
  uint8_t* ram() { return ram_.data(); }

  Scheduler& scheduler() { return sched_; }
  ClockPlan& clock() { return clock_; }
  Scb& scb() { return scb_; }
  Mam& mam() { return mam_; }
  PinConnect& pinConnect() { return pinsel_; }
  Gpio& gpio() { return gpio_; }
  Vic& vic() { return vic_; }
  Uart& uart0() { return uart_; }
  Adc& adc() { return adc_; }

  double secondsAt(Cycle c) const { return clock_.secondsAt(c); }
  Cycle cycleAtSeconds(double s) const { return clock_.cycleAtSeconds(s); }
  // PCLK in CPU clocks.
  unsigned pclkDivisor() const { return scb_.pclkDivisor(); }

  // Who to tell of an undecoded access, and where the PC comes from.
  void setUnmappedHandler(UnmappedHandler fn, void* ctx) { unmappedFn_ = fn; unmappedCtx_ = ctx; }
  void setPcProbe(PcProbe fn, void* ctx) { pcFn_ = fn; pcCtx_ = ctx; }
  void setAccessTrace(AccessTrace fn, void* ctx) { traceFn_ = fn; traceCtx_ = ctx; }
  const Unmapped& lastUnmapped() const { return lastUnmapped_; }
  uint64_t unmappedCount() const { return unmappedCount_; }

 private:
  struct Range {
    uint32_t base;
    uint32_t size;
    Peripheral* block;
  };
  static uint32_t load(const uint8_t* mem, uint32_t off, unsigned bytes) {
    off &= ~(bytes - 1);
    if (bytes == 4) { uint32_t v; std::memcpy(&v, mem + off, 4); return v; }
    if (bytes == 2) { uint16_t v; std::memcpy(&v, mem + off, 2); return v; }
    return mem[off];
  }
  static void store(uint8_t* mem, uint32_t off, unsigned bytes, uint32_t v) {
    off &= ~(bytes - 1);
    if (bytes == 4) std::memcpy(mem + off, &v, 4);
    else if (bytes == 2) { uint16_t h = static_cast<uint16_t>(v); std::memcpy(mem + off, &h, 2); }
    else mem[off] = static_cast<uint8_t>(v);
  }
  uint32_t slowRead(uint32_t addr, unsigned bytes, uint64_t& now, bool isFetch);
  void slowWrite(uint32_t addr, unsigned bytes, uint32_t value, uint64_t& now);
  // The block that decodes `addr`, with the offset into it and its cost.
  Peripheral* decode(uint32_t addr, uint32_t& offset, uint64_t& now);
  void report(uint32_t addr, unsigned bytes, bool write, bool isFetch, Cycle now);

  Scheduler sched_;
  ClockPlan clock_;
  Mam mam_;
  uint64_t vpbAccesses_ = 0;
  Scb scb_{sched_, clock_, mam_, vpbAccesses_};
  PinConnect pinsel_;
  Vic vic_;
  Gpio gpio_{scb_, pinsel_};
  Uart uart_{sched_, scb_, vic_};
  Adc adc_{sched_, scb_, vic_};

  std::array<uint8_t, kFlashSize> flash_;
  std::array<uint8_t, kRamSize> ram_{};
  std::array<Range, kVpbSlots> vpb_{};
  std::vector<Range> other_;

  UnmappedHandler unmappedFn_ = nullptr;
  void* unmappedCtx_ = nullptr;
  PcProbe pcFn_ = nullptr;
  AccessTrace traceFn_ = nullptr;
  void* traceCtx_ = nullptr;
  void* pcCtx_ = nullptr;
  Unmapped lastUnmapped_;
  uint64_t unmappedCount_ = 0;
};

}  // namespace sim
