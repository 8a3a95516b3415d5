#include <gtest/gtest.h>

#include "sim/board/system.h"
#include "tests/sim/board/board_fixture.h"

namespace sim {
namespace {

constexpr uint32_t PINSEL0 = 0xE002C000, PINSEL1 = 0xE002C004;
constexpr uint32_t FIODIR = 0x3FFFC000, FIOPIN = 0x3FFFC014, FIOSET = 0x3FFFC018, FIOCLR = 0x3FFFC01C;
constexpr uint32_t T3 = 0xE0074000;
constexpr uint32_t SSPCR0 = 0xE0068000, SSPCR1 = 0xE0068004, SSPDR = 0xE0068008, SSPSR = 0xE006800C;
constexpr uint32_t SSPCPSR = 0xE0068010;

using SystemTest = BoardFixture;

// TIMER3 toggling MAT3.3 every 3 PCLKs is the DAC system clock, PCLK / 6;
// the board divides it by 8 into the bit clock on P0.28.
TEST_F(SystemTest, Mat33ClocksTheDividerIntoTheBitClock) {
  wr(PINSEL1, 2u << 28);  // P0.30 MAT3.3
  wr(T3 + 0x24, 2);       // MR3
  wr(T3 + 0x14, 1u << 10);  // reset on MR3
  wr(T3 + 0x3C, 3u << 10);  // EMR: toggle MAT3.3
  wr(T3 + 0x04, 1);
  Cycle start = now + 1000;
  unsigned edges = 0;
  bool last = false;
  for (Cycle t = start; t < start + 48 * 100; t += 4) {
    at(t);
    bool level = rd(FIOPIN) >> 28 & 1u;
    if (t > start && level != last) ++edges;
    last = level;
  }
  EXPECT_NEAR(edges, 200, 2);
}

// TIMER2 counting bit-clock edges from a hand-toggled P0.30 sees an edge made
// at the very cycle it was last read, and only a rising one of the bit clock.
TEST_F(SystemTest, CounterSeesAnInputEdgeMadeAtTheCycleOfItsLastRead) {
  constexpr uint32_t T2 = 0xE0070000;
  wr(PINSEL1, 2u << 24);        // P0.28 CAP2.1
  wr(T2 + 0x70, 1u | 1u << 2);  // CTCR: count rising edges of CAP2.1
  wr(T2 + 0x04, 1);
  ClockDivider& divider = sys.clockDivider();
  Timer& t2 = sys.timer2();
  unsigned rises = 0;
  for (Cycle t = now + 100; t < now + 100 + 16 * 10; t += 10) {
    uint16_t before = t2.count(t);
    divider.holdLevel(true, t);
    bool bitClockRose = divider.counter(t) % 8 == 4;
    rises += bitClockRose;
    EXPECT_EQ(t2.count(t), before + (bitClockRose ? 1 : 0)) << "at cycle " << t;
    EXPECT_EQ(t2.count(t + 1), t2.count(t));
    divider.holdLevel(false, t + 5);
  }
  EXPECT_EQ(rises, 2u);
}

// A control word shifted out by the SSP while P0.23 is low is decoded when
// the latch rises.
TEST_F(SystemTest, SspWordReachesTheDacOnTheLatchEdge) {
  wr(PINSEL0, 2u << 28);                    // P0.14 SCK1
  wr(PINSEL1, 1u << 8);                     // P0.20 MOSI1
  wr(FIOSET, 1u << 23 | 1u << 21);
  wr(FIODIR, 1u << 23 | 1u << 21);
  wr(SSPCPSR, 2);
  wr(SSPCR0, 0x0F);                         // 16 bits, SPI
  wr(SSPCR1, 2);                            // enable, master
  wr(FIOCLR, 1u << 23);
  wr(SSPDR, 0x0119);
  while (rd(SSPSR) & 0x10u) at(now + 8);
  wr(FIOSET, 1u << 23);
  ASSERT_EQ(sys.dac().writes().size(), 1u);
  EXPECT_EQ(sys.dac().writes()[0].reg, 1);
  EXPECT_EQ(sys.dac().writes()[0].value, 0x19);
}

}  // namespace
}  // namespace sim
