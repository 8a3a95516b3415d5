// TIMER2/TIMER3 in timer mode: match reset, stop, interrupt, toggle and PWM.
#include <gtest/gtest.h>

#include "sim/chip/timer.h"
#include "tests/sim/audio/fakes.h"

using namespace sim;
using simtest::FakeIrq;

namespace {

struct TimerFixture : ::testing::Test {
  Scheduler sched;
  FakeIrq irq;
  Timer t{sched, irq, Timer::kVicTimer3, simtest::pclkOne, nullptr, nullptr};
  void w(uint32_t reg, uint32_t v, Cycle now) { t.write(reg, 4, v, now); }
  uint32_t r(uint32_t reg, Cycle now) { return t.read(reg, 4, now); }
};

TEST_F(TimerFixture, SystemClockSetupTogglesEveryThreeCounts) {
  w(Timer::PR, 0, 0); w(Timer::MCR, 0x400, 0); w(Timer::EMR, 0xC08, 0); w(Timer::MR3, 2, 0);
  w(Timer::TC, 0, 0); w(Timer::TCR, 1, 0);
  // TC 0,1,2,0,...: match at 2, 5, 8 ... toggles MAT3.3, which starts high.
  struct { Cycle at; unsigned tc; bool out; } cases[] = {
      {1, 1, true}, {2, 2, false}, {3, 0, false}, {5, 2, true}, {8, 2, false}, {3000, 0, true}, {3002, 2, false}};
  for (auto c : cases) {
    EXPECT_EQ(r(Timer::TC, c.at), c.tc) << c.at;
    EXPECT_EQ(t.matchOutput(3, c.at), c.out) << c.at;
  }
  RisingEdges e = t.risingEdges(3, 3002);
  EXPECT_EQ(e.period, 6u);  // PCLK / 6
  EXPECT_EQ(e.first, 3005u);
}

TEST_F(TimerFixture, MatchInterruptRaisedAtItsCycleAndClearedByIr) {
  w(Timer::MR0, 99, 0); w(Timer::MCR, 0x3, 0); w(Timer::TCR, 1, 0);
  sched.runDue(98);
  EXPECT_FALSE(irq.on[Timer::kVicTimer3]);
  sched.runDue(99);
  EXPECT_TRUE(irq.on[Timer::kVicTimer3]);
  EXPECT_EQ(r(Timer::IR, 99), 1u);
  w(Timer::IR, 1, 120);
  EXPECT_FALSE(irq.on[Timer::kVicTimer3]);
  sched.runDue(199);  // the next cycle of 100 counts
  EXPECT_TRUE(irq.on[Timer::kVicTimer3]);
}

TEST_F(TimerFixture, StopOnMatchHoldsCountAndClearsEnable) {
  w(Timer::PR, 3, 0); w(Timer::MR1, 10, 0); w(Timer::MCR, 0x20, 0); w(Timer::TCR, 1, 0);
  EXPECT_EQ(r(Timer::TC, 39), 9u);  // prescale: one count per 4 PCLKs
  EXPECT_EQ(r(Timer::TC, 1000), 10u);
  EXPECT_EQ(r(Timer::TCR, 1000), 0u);
}

TEST_F(TimerFixture, ResetBitHoldsZeroAndSixteenBitWrap) {
  w(Timer::TCR, 3, 0);
  EXPECT_EQ(r(Timer::TC, 500), 0u);
  w(Timer::TCR, 1, 500);
  EXPECT_EQ(r(Timer::TC, 500 + 65536 + 7), 7u);
}

TEST_F(TimerFixture, PwmOutputLowUntilMatchThenHigh) {
  w(Timer::MR3, 63, 0); w(Timer::MR1, 32, 0); w(Timer::MCR, 0x400, 0); w(Timer::PWMCON, 2, 0);
  w(Timer::TCR, 1, 0);
  struct { Cycle at; bool out; } cases[] = {{0, false}, {31, false}, {32, true}, {63, true}, {64, false}, {96, true}};
  for (auto c : cases) EXPECT_EQ(t.matchOutput(1, c.at), c.out) << c.at;
  RisingEdges e = t.risingEdges(1, 100);
  EXPECT_EQ(e.first, 160u);
  EXPECT_EQ(e.period, 64u);
}

TEST_F(TimerFixture, ExternalMatchSetAndClearActOnce) {
  w(Timer::MR0, 5, 0); w(Timer::MR2, 7, 0); w(Timer::EMR, 0x20 | 0x100 | 0x4, 0);  // EM0 set, EM2 clear (starts 1)
  w(Timer::TCR, 1, 0);
  EXPECT_EQ(r(Timer::EMR, 4) & 0xF, 0x4u);
  EXPECT_EQ(r(Timer::EMR, 7) & 0xF, 0x1u);
  EXPECT_EQ(r(Timer::EMR, 200000) & 0xF, 0x1u);
}

}  // namespace
