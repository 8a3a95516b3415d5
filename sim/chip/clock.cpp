#include "sim/chip/clock.h"

#include <cmath>

namespace sim {

void ClockPlan::change(Cycle at, double hz) {
  Segment& last = segments_.back();
  if (hz == last.hz) return;
  if (at <= last.start) {
    last.hz = hz;  // two changes at one cycle: the later one holds
    return;
  }
  segments_.push_back({at, secondsAt(at), hz});
}

double ClockPlan::secondsAt(Cycle c) const {
  size_t i = segments_.size();
  while (i > 1 && segments_[i - 1].start > c) --i;
  const Segment& s = segments_[i - 1];
  return s.seconds + static_cast<double>(c - s.start) / s.hz;
}

Cycle ClockPlan::cycleAtSeconds(double sec) const {
  if (sec <= 0) return 0;
  size_t i = segments_.size();
  while (i > 1 && segments_[i - 1].seconds > sec) --i;
  const Segment& s = segments_[i - 1];
  return s.start + static_cast<Cycle>(std::ceil((sec - s.seconds) * s.hz - 1e-6));
}

}  // namespace sim
