// The two LEDs on P0.2 and P0.18: a trace of every level change with its
// time (the level is the pin's, whatever the LED's polarity).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/chip/scheduler.h"

namespace sim {

class Leds {
 public:
  static constexpr unsigned kPinA = 2, kPinB = 18;
  struct Change {
    Cycle at;
    unsigned pin;
    bool level;
  };

  static bool isLed(unsigned pin) { return pin == kPinA || pin == kPinB; }
  // Records a change; a repeat of the current level is not one.
  void set(unsigned pin, bool level, Cycle at);
  bool level(unsigned pin) const { return pin == kPinA ? a_ : b_; }
  const std::vector<Change>& trace() const { return trace_; }

 private:
  bool a_ = false, b_ = false;
  std::vector<Change> trace_;
};

}  // namespace sim
