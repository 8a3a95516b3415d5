// A chip and a clock, with register accesses at chosen times.
#pragma once

#include <gtest/gtest.h>

#include "sim/chip/lpc2103.h"

namespace sim::test {

class ChipTest : public ::testing::Test {
 protected:
  uint32_t rd(uint32_t addr, unsigned bytes = 4) { return chip.read(addr, bytes, false, now); }
  void wr(uint32_t addr, uint32_t v, unsigned bytes = 4) { chip.write(addr, bytes, v, false, now); }
  // Moves the clock to `t` and runs what is due.
  void at(Cycle t) {
    now = t;
    chip.scheduler().runDue(now);
  }
  Lpc2103 chip;
  uint64_t now = 0;
};

}  // namespace sim::test
