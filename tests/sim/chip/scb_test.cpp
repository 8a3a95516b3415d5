#include "tests/sim/chip/chip_fixture.h"

namespace sim::test {
namespace {

constexpr uint32_t PLLCON = 0xE01FC080, PLLCFG = 0xE01FC084, PLLSTAT = 0xE01FC088;
constexpr uint32_t PLLFEED = 0xE01FC08C, VPBDIV = 0xE01FC100;
constexpr uint32_t PLOCK = 1u << 10;

class PllTest : public ChipTest {
 protected:
  void feed() {
    wr(PLLFEED, 0xAA);
    wr(PLLFEED, 0x55);
  }
  Cycle lockCycles() const { return static_cast<Cycle>(Scb::kLockSeconds * kCrystalHz); }
};

TEST_F(PllTest, WritesTakeEffectOnlyAfterAFeed) {
  wr(PLLCFG, 0x23);
  wr(PLLCON, 1);
  EXPECT_EQ(rd(PLLSTAT), 0u);
  feed();
  EXPECT_EQ(rd(PLLSTAT), 0x123u);
}

TEST_F(PllTest, BrokenFeedSequencesAreIgnored) {
  wr(PLLCFG, 0x23);
  wr(PLLCON, 1);
  wr(PLLFEED, 0x55);
  wr(PLLFEED, 0xAA);
  EXPECT_EQ(rd(PLLSTAT), 0u);  // wrong order
  wr(PLLFEED, 0xAA);
  rd(VPBDIV);  // another peripheral-bus cycle in between
  wr(PLLFEED, 0x55);
  EXPECT_EQ(rd(PLLSTAT), 0u);
  feed();
  EXPECT_EQ(rd(PLLSTAT) & 0x1FFu, 0x123u);
}

TEST_F(PllTest, LocksAfterItsLockTimeThenConnectsTheCore) {
  wr(PLLCFG, 0x23);
  wr(PLLCON, 1);
  feed();
  Cycle fed = now;
  at(fed + lockCycles() - 20);  // the read itself takes a few clocks
  EXPECT_EQ(rd(PLLSTAT) & PLOCK, 0u);
  at(fed + lockCycles() + 10);
  EXPECT_NE(rd(PLLSTAT) & PLOCK, 0u);
  EXPECT_DOUBLE_EQ(chip.clock().hz(), kCrystalHz);
  wr(PLLCON, 3);
  feed();
  Cycle connected = now;
  EXPECT_TRUE(chip.scb().pllConnected());
  EXPECT_DOUBLE_EQ(chip.clock().hz(), 4 * kCrystalHz);
  // Time runs at the crystal up to the connection and four times faster after.
  double t = chip.secondsAt(connected);
  EXPECT_NEAR(t, connected / kCrystalHz, 1e-12);
  EXPECT_NEAR(chip.secondsAt(connected + 67737600), t + 1.0, 1e-9);
  EXPECT_EQ(chip.cycleAtSeconds(t + 1.0), connected + 67737600);
}

TEST_F(PllTest, OscillatorOutsideItsRangeNeverLocks) {
  wr(PLLCFG, 0x03);  // M = 4, P = 1: CCO at 135 MHz
  wr(PLLCON, 1);
  feed();
  at(now + 100 * lockCycles());
  EXPECT_EQ(rd(PLLSTAT) & PLOCK, 0u);
}

TEST_F(PllTest, VpbDividerCodes) {
  struct Case { uint32_t write; unsigned divisor; };
  const Case cases[] = {{1, 1}, {2, 2}, {3, 2}, {0, 4}};  // 3 is reserved: kept
  EXPECT_EQ(chip.pclkDivisor(), 4u);
  for (const Case& c : cases) {
    wr(VPBDIV, c.write);
    EXPECT_EQ(chip.pclkDivisor(), c.divisor) << c.write;
  }
}

}  // namespace
}  // namespace sim::test
