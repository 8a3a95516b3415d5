// A whole board driven through the chip's bus, as the core would: fast GPIO
// selected and PCLK = CCLK, as the player sets them up.
#pragma once

#include <gtest/gtest.h>

#include "sim/board/system.h"

namespace sim {

class BoardFixture : public ::testing::Test {
 protected:
  static constexpr uint32_t kScs = 0xE01FC1A0, kVpbdiv = 0xE01FC100;
  explicit BoardFixture(System::Options o = {}) : sys(o) {
    wr(kScs, 1);
    wr(kVpbdiv, 1);
  }
  uint32_t rd(uint32_t a) { return sys.chip().read(a, 4, false, now); }
  void wr(uint32_t a, uint32_t v) { sys.chip().write(a, 4, v, false, now); }
  // Moves time to `t` and runs the events due by then.
  void at(Cycle t) {
    now = t;
    sys.scheduler().runDue(now);
  }
  uint64_t now = 0;
  System sys;
};

}  // namespace sim
