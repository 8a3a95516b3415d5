// The chip's timeline is counted in CPU cycles; the core clock changes when
// the PLL is connected or disconnected, so seconds are a piecewise mapping.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/chip/scheduler.h"

namespace sim {

inline constexpr double kCrystalHz = 16.9344e6;  // 384 x 44,100 Hz

class ClockPlan {
 public:
  ClockPlan() { segments_.push_back({0, 0.0, kCrystalHz}); }

  // The core clock from cycle `at` on is `hz`; `at` never goes backwards.
  void change(Cycle at, double hz);
  double hz() const { return segments_.back().hz; }
  double secondsAt(Cycle c) const;
  // The first cycle at or after `s` seconds.
  Cycle cycleAtSeconds(double s) const;

 private:
  struct Segment {
    Cycle start;
    double seconds;  // at `start`
    double hz;
  };
  std::vector<Segment> segments_;
};

}  // namespace sim
