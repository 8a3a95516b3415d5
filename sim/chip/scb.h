// System control block at 0xE01FC000: the PLL (with its feed sequence and
// lock time), the memory accelerator's registers, VPBDIV, SCS and MEMMAP.
#pragma once

#include <array>
#include <cstdint>

#include "sim/chip/clock.h"
#include "sim/chip/mam.h"
#include "sim/chip/peripheral.h"

namespace sim {

class Scb : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0xE01FC000;
  // The part gives no figure; 100 us is typical of this PLL.
  static constexpr double kLockSeconds = 100e-6;
  // The current-controlled oscillator only locks inside this range.
  static constexpr double kCcoMinHz = 156e6, kCcoMaxHz = 320e6;

  // `vpbAccesses` counts every access on the peripheral bus: the feed's two
  // writes must be consecutive bus cycles.
  Scb(Scheduler& sched, ClockPlan& clock, Mam& mam, const uint64_t& vpbAccesses);

  uint32_t read(uint32_t offset, unsigned bytes, Cycle now) override;
  void write(uint32_t offset, unsigned bytes, uint32_t value, Cycle now) override;
  bool decodes(uint32_t offset) const override;

  // PCLK in CPU clocks: VPBDIV 0 is /4 (reset), 1 is /1, 2 is /2.
  unsigned pclkDivisor() const { return vpbDivisor_; }
  bool fastGpio() const { return scs_ & 1u; }
  // 0 boot loader, 1 user flash, 2 user RAM (3 reserved, treated as 0).
  unsigned memmap() const { return memmap_; }
  bool pllLocked() const { return locked_; }
  bool pllConnected() const { return connected_; }

 private:
  static void onLock(void* ctx, Cycle when);
  void feed(Cycle now);
  void updateConnection(Cycle now);
  unsigned multiplier() const { return (activeCfg_ & 0x1Fu) + 1; }
  unsigned divider() const { return 1u << ((activeCfg_ >> 5) & 3u); }

  Scheduler& sched_;
  ClockPlan& clock_;
  Mam& mam_;
  const uint64_t& vpbAccesses_;
  int lockSlot_;

  uint32_t mamcr_ = 0, mamtim_ = 7;
  // The boot loader hands over with user flash mapped at 0.
  uint32_t memmap_ = 1;
  uint32_t pllcon_ = 0, pllcfg_ = 0;        // written, not yet fed
  uint32_t activeCon_ = 0, activeCfg_ = 0;  // in effect after a feed
  bool locked_ = false, connected_ = false;
  bool feedArmed_ = false;
  uint64_t feedAt_ = 0;
  uint32_t vpbdiv_ = 0;
  unsigned vpbDivisor_ = 4;
  uint32_t scs_ = 0;
  // Registers kept only so that they read back: PCON, PCONP, EXTINT,
  // INTWAKE, EXTMODE, EXTPOLAR, RSID, CSPR.
  std::array<uint32_t, 8> other_{0, 0x001817BE, 0, 0, 0, 0, 1, 0};
  int otherIndex(uint32_t offset) const;
};

}  // namespace sim
