// The four push buttons: each pulls its pin low while pressed; the board's
// pull-ups hold it high otherwise. Presses are intervals of time given in
// advance, so a read needs no event.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/chip/scheduler.h"

namespace sim {

enum class Button : uint8_t { Pause, Down, Up, Next };

class Buttons {
 public:
  // P0.16, P0.25, P0.15, P0.17 (pause, volume down, volume up, next).
  static constexpr std::array<unsigned, 4> kPins = {16, 25, 15, 17};
  static constexpr uint32_t kMask = 1u << 16 | 1u << 25 | 1u << 15 | 1u << 17;

  // Held down from `from` until `to` (exclusive).
  void press(Button b, Cycle from, Cycle to);
  bool pressed(Button b, Cycle now) const;
  // Pin levels of the buttons within `pins` at `now`, as bits (low = pressed).
  uint32_t levels(uint32_t pins, Cycle now) const;

 private:
  struct Interval { Cycle from, to; };
  std::array<std::vector<Interval>, 4> presses_;
};

}  // namespace sim
