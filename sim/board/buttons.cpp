#include "sim/board/buttons.h"

namespace sim {

void Buttons::press(Button b, Cycle from, Cycle to) {
  if (to > from) presses_[static_cast<unsigned>(b)].push_back({from, to});
}

bool Buttons::pressed(Button b, Cycle now) const {
  for (const Interval& i : presses_[static_cast<unsigned>(b)])
    if (now >= i.from && now < i.to) return true;
  return false;
}

uint32_t Buttons::levels(uint32_t pins, Cycle now) const {
  uint32_t v = kMask & pins;
  for (unsigned i = 0; i < 4; ++i)
    if ((pins >> kPins[i] & 1u) && !presses_[i].empty() && pressed(static_cast<Button>(i), now))
      v &= ~(1u << kPins[i]);
  return v;
}

}  // namespace sim
