#include "sim/board/leds.h"

namespace sim {

void Leds::set(unsigned pin, bool level, Cycle at) {
  bool& cur = pin == kPinA ? a_ : b_;
  if (cur == level && !trace_.empty()) return;
  cur = level;
  trace_.push_back({at, pin, level});
}

}  // namespace sim
