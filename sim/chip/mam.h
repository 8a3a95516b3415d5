// The memory accelerator in front of the flash: three 128-bit buffers, the
// prefetch buffer, the branch trail buffer and the data buffer. Timing
// follows the user manual: mode 0 makes every access a flash read of MAMTIM
// clocks; mode 1 serves only sequential instruction fetches from the
// buffers; mode 2 serves every access that hits a buffer in one clock. An
// instruction fetch that hits neither buffer nor the line being prefetched
// stalls for a flash read, and that line goes into the branch trail buffer,
// so a loop that branches back to it finds it there. After an instruction
// line is taken, the next line is prefetched in the background and is ready
// MAMTIM clocks later; the prefetch buffer takes it when the core asks.
#pragma once

#include <cstdint>

#include "sim/chip/scheduler.h"

namespace sim {

class Mam {
 public:
  static constexpr uint32_t kLine = 16;

  // MAMCR bits 1..0 and MAMTIM bits 2..0 as written; a change of mode drops
  // the latches, as on the part.
  void setMode(unsigned mode) {
    if (mode != mode_) invalidate();
    mode_ = mode;
    hot_ = kNone;
  }
  void setTiming(unsigned clocks) {
    timing_ = clocks == 0 ? 8 : clocks;  // 0 is reserved
    hot_ = kNone;
  }
  unsigned mode() const { return mode_; }
  unsigned timing() const { return timing_; }
  void invalidate() { ilatch_ = trail_ = prefetch_ = dlatch_ = hot_ = kNone; }

  // Cost in clocks of an instruction fetch from flash at `now`.
  [[gnu::always_inline]] unsigned fetch(uint32_t addr, bool seq, Cycle now) {
    uint32_t line = addr & ~(kLine - 1);
    // Most fetches follow the last one in its line: one clock, nothing moves.
    if (seq && line == hot_) return 1;
    if (mode_ == 0 || mode_ == 3) return timing_;
    // The line fetched is now in a buffer; a sequential fetch from it takes
    // one clock and changes nothing, unless one clock is also MAMTIM (then
    // it moves the trail buffer).
    hot_ = timing_ == 1 ? kNone : line;
    unsigned cost;
    if (line == ilatch_ || line == trail_) {
      cost = (seq || mode_ == 2) ? 1 : timing_;
      if (cost == timing_) trail_ = line;
    } else if (line == prefetch_ && (seq || mode_ == 2)) {
      // The prefetch may still be on its way from the flash.
      cost = prefetchReady_ > now + 1 ? static_cast<unsigned>(prefetchReady_ - now) : 1;
      ilatch_ = line;
      startPrefetch(line, now + cost);
    } else {
      cost = timing_;
      trail_ = line;
      ilatch_ = kNone;
      startPrefetch(line, now + cost);
    }
    return cost;
  }

  // Cost in clocks of a data read from flash.
  unsigned read(uint32_t addr) {
    uint32_t line = addr & ~(kLine - 1);
    if (mode_ == 2 && line == dlatch_) return 1;
    dlatch_ = line;
    return timing_;
  }

 private:
  static constexpr uint32_t kNone = ~0u;
  void startPrefetch(uint32_t line, Cycle from) {
    prefetch_ = line + kLine;
    prefetchReady_ = from + timing_;
  }

  unsigned mode_ = 0;
  unsigned timing_ = 7;
  uint32_t ilatch_ = kNone;   // the prefetch buffer
  uint32_t trail_ = kNone;    // the branch trail buffer
  uint32_t prefetch_ = kNone;
  uint32_t dlatch_ = kNone;
  uint32_t hot_ = kNone;      // the line of the last fetch, in mode 1 or 2
  Cycle prefetchReady_ = 0;
};

}  // namespace sim
