#include <gtest/gtest.h>

#include <string>

#include "sim/board/system.h"
#include "tests/sim/board/board_fixture.h"

namespace sim {
namespace {

constexpr uint32_t PINSEL1 = 0xE002C004;
constexpr uint32_t FIODIR = 0x3FFFC000, FIOPIN = 0x3FFFC014, FIOSET = 0x3FFFC018, FIOCLR = 0x3FFFC01C;
constexpr uint32_t AD0CR = 0xE0034000, AD0DR7 = 0xE003402C;
constexpr uint32_t U0RBR = 0xE000C000, U0LCR = 0xE000C00C, U0LSR = 0xE000C014, U0FCR = 0xE000C008;

using BoardTest = BoardFixture;

TEST_F(BoardTest, ButtonsReadLowWhilePressed) {
  struct Case { Button b; unsigned pin; };
  const Case cases[] = {{Button::Pause, 16}, {Button::Down, 25}, {Button::Up, 15}, {Button::Next, 17}};
  Cycle t = 1000;
  for (const Case& c : cases) {
    sys.press(c.b, t + 100, t + 200);
    at(t);
    EXPECT_EQ(rd(FIOPIN) >> c.pin & 1u, 1u);
    at(t + 150);
    EXPECT_EQ(rd(FIOPIN) & (1u << 15 | 1u << 16 | 1u << 17 | 1u << 25), 0x02038000u & ~(1u << c.pin));
    at(t + 250);
    EXPECT_EQ(rd(FIOPIN) >> c.pin & 1u, 1u);
    t += 1000;
  }
}

TEST_F(BoardTest, LedTraceRecordsEachLevelChangeWithItsTime) {
  wr(FIOSET, 1u << 2 | 1u << 18);
  wr(FIODIR, 1u << 2 | 1u << 18);
  Cycle t1 = now;
  at(5000);
  wr(FIOCLR, 1u << 2);
  Cycle t2 = now;
  wr(FIOCLR, 1u << 2);  // no change
  const auto& trace = sys.leds().trace();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0].pin, 2u);
  EXPECT_TRUE(trace[0].level);
  EXPECT_EQ(trace[1].pin, 18u);
  EXPECT_EQ(trace[1].at, t1);
  EXPECT_EQ(trace[2].pin, 2u);
  EXPECT_FALSE(trace[2].level);
  EXPECT_EQ(trace[2].at, t2);
}

TEST_F(BoardTest, BatteryReachesTheAdcThroughTheDivider) {
  struct Case { double volts; int raw; uint32_t reading; };
  const Case cases[] = {
      {6.6, -1, 0xFFC0},   // full scale of the 1:2 divider and 3.3 V
      {3.3, -1, 0x8000},
      {0.0, -1, 0x0000},
      {9.0, -1, 0xFFC0},   // clamped
      {0.0, 0x280, 0xA000},
  };
  wr(PINSEL1, 3u << 20);
  for (const Case& c : cases) {
    if (c.raw >= 0) sys.battery().setRaw(static_cast<unsigned>(c.raw));
    else sys.battery().setVolts(c.volts);
    wr(AD0CR, 0x01200F80);
    at(now + 16 * 11 + 10);
    EXPECT_EQ(rd(AD0DR7) & 0xFFFFu, c.reading) << c.volts;
    wr(AD0CR, 0);
  }
}

TEST_F(BoardTest, ConsoleBytesBothWays) {
  wr(U0LCR, 0x80);
  wr(U0RBR, 1);  // DLL: fastest rate, 160 clocks a frame
  wr(U0LCR, 3);
  wr(U0FCR, 0x81);
  sys.consoleInput("hi", 1000);
  at(1000 + 2 * 160 + 10);
  std::string got;
  while (rd(U0LSR) & 1u) got += static_cast<char>(rd(U0RBR));
  EXPECT_EQ(got, "hi");
  wr(U0RBR, 'o');
  wr(U0RBR, 'k');
  at(now + 400);
  ASSERT_EQ(sys.consoleOut().size(), 2u);
  EXPECT_EQ(sys.consoleOut()[1].byte, 'k');
  EXPECT_EQ(sys.consoleOut()[1].at - sys.consoleOut()[0].at, 160u);
}

}  // namespace
}  // namespace sim
