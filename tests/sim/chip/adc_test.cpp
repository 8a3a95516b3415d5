#include "tests/sim/chip/chip_fixture.h"

namespace sim::test {
namespace {

constexpr uint32_t AD0CR = 0xE0034000, AD0GDR = 0xE0034004, AD0STAT = 0xE0034030;
constexpr uint32_t AD0DR7 = 0xE003402C, VPBDIV = 0xE01FC100;
constexpr uint32_t DONE = 1u << 31;

struct Fixed : AnalogInputs {
  unsigned value = 0;
  unsigned sample(unsigned ch, Cycle) override { return ch == 7 ? value : 0; }
};

class AdcTest : public ChipTest {
 protected:
  void SetUp() override {
    chip.adc().setInputs(&inputs);
    wr(VPBDIV, 1);
  }
  Fixed inputs;
};

TEST_F(AdcTest, ConversionTimeFromClockDividerAndClocks) {
  struct Case { uint32_t cr; unsigned vpbdiv; Cycle cycles; unsigned reading; };
  inputs.value = 0x3FF;
  const Case cases[] = {
      {0x01200F80, 1, 16 * 11, 0x3FF},    // the battery read: PCLK/16, 11 clocks
      {0x01200F80, 4, 4 * 16 * 11, 0x3FF},
      {0x01200080, 1, 1 * 11, 0x3FF},     // CLKDIV 0
      {0x012E0F80, 1, 16 * 4, 0x380},     // 4 clocks, 3 bits
  };
  for (const Case& c : cases) {
    wr(VPBDIV, c.vpbdiv);
    rd(AD0DR7);
    Cycle start = now;
    wr(AD0CR, c.cr);
    at(start + c.cycles - 1);
    EXPECT_EQ(rd(AD0STAT) & 0x80u, 0u) << std::hex << c.cr;
    at(start + c.cycles);
    EXPECT_EQ(rd(AD0STAT) & 0x80u, 0x80u);
    uint32_t dr = rd(AD0DR7);
    EXPECT_EQ(dr & DONE, DONE);
    EXPECT_EQ((dr >> 6) & 0x3FF, c.reading);
    EXPECT_EQ(rd(AD0DR7) & DONE, 0u);  // reading clears DONE
  }
}

TEST_F(AdcTest, GlobalRegisterAndPowerDown) {
  inputs.value = 0x200;
  wr(AD0CR, 0x01200F80);
  at(now + 200);
  uint32_t g = rd(AD0GDR);
  EXPECT_EQ(g & DONE, DONE);
  EXPECT_EQ((g >> 24) & 7, 7u);
  EXPECT_EQ(g & 0xFFFF, 0x8000u);
  // Powered down before the end: no result.
  rd(AD0DR7);
  wr(AD0CR, 0x01200F80);
  wr(AD0CR, 0);
  at(now + 500);
  EXPECT_EQ(rd(AD0STAT) & 0x80u, 0u);
}

}  // namespace
}  // namespace sim::test
