// Small stand-ins for the chip's pins and interrupt lines.
#pragma once

#include <array>

#include "sim/chip/peripheral.h"

namespace simtest {

struct FakePins : sim::PinState {
  std::array<unsigned, 32> fn{};
  std::array<bool, 32> lv{};
  unsigned function(unsigned pin) const override { return fn[pin]; }
  bool level(unsigned pin, sim::Cycle) override { return lv[pin]; }
};

struct FakeIrq : sim::InterruptLines {
  std::array<bool, 32> on{};
  std::array<int, 32> rises{};
  void setSource(unsigned s, bool a) override {
    if (a && !on[s]) ++rises[s];
    on[s] = a;
  }
};

inline unsigned pclkOne(void*) { return 1; }

}  // namespace simtest
