// The battery indicator, loop cycle by loop cycle, from the board's LED trace.
#include <gtest/gtest.h>

#include <vector>

#include "firmware/board/pins.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/raw/rawplay.h"
#include "tests/unit/audio/rig.h"

namespace {

using namespace fw;
using namespace fw::chip;
namespace b = fw::board;

struct Toggle {
  uint32_t cycle;
  uint8_t pin;
  bool high;
  bool operator==(const Toggle&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Toggle& t) {
  return os << "{cycle " << t.cycle << " P0." << int(t.pin) << (t.high ? " high}" : " low}");
}

// Both LEDs high and the shared toggle state at 0, as after start-up.
class Leds : public ::testing::Test {
 protected:
  void SetUp() override {
    rig::boot(rig::consoleOnly());
    // The state is the module's own: toggle a spare pin until it reads 0.
    constexpr uint8_t SPARE = 27;
    {
      rig::Trace trace;
      ledToggle(SPARE);
      if (trace.log().back().addr == FIOCLR.addr) ledToggle(SPARE);
    }
    write(FIODIR, read(FIODIR) | b::LED_A.mask() | b::LED_B.mask());
    write(FIOSET, b::LED_A.mask() | b::LED_B.mask());
    seen = sim::port::system().leds().trace().size();
  }
  // Runs cycles as the player does (counter up, then one step); gathers the
  // LED changes with the cycle they happened in.
  void run(uint32_t cycles, uint32_t battery) {
    const auto& trace = sim::port::system().leds().trace();
    for (uint32_t i = 0; i < cycles; ++i) {
      ++cycle;
      ++blink;
      ledStep(battery, blink);
      for (; seen < trace.size(); ++seen)
        toggles.push_back({cycle, static_cast<uint8_t>(trace[seen].pin), trace[seen].level});
    }
  }
  uint32_t cycle = 0;
  uint16_t blink = 0;
  size_t seen = 0;
  std::vector<Toggle> toggles;
};

TEST_F(Leds, LowBatteryBlinksLedAEleven_cyclesLowSeventyOneHigh) {
  run(240, 0x9FC0);
  EXPECT_EQ(toggles, (std::vector<Toggle>{{71, 2, false}, {82, 2, true}, {153, 2, false},
                                          {164, 2, true}, {235, 2, false}}));
}

TEST_F(Leds, GoodBatteryBlinksLedBSixteenLowTwoHundredOneHigh) {
  run(440, 0xA000);
  EXPECT_EQ(toggles, (std::vector<Toggle>{{201, 18, false}, {217, 18, true}, {418, 18, false},
                                          {434, 18, true}}));
}

TEST_F(Leds, BatteryRecoveringWhileLedALowLightsItInThatCycle) {
  run(75, 0x9000);   // LED_A went low at cycle 71
  ASSERT_EQ(toggles.size(), 1u);
  run(1, 0xB000);
  EXPECT_EQ(toggles.back(), (Toggle{76, 2, true}));
}

TEST_F(Leds, BatteryFallingWhileLedBLowFinishesItsLowPhaseFirst) {
  run(205, 0xB000);   // LED_B low from cycle 201
  run(40, 0x8000);
  EXPECT_EQ(toggles, (std::vector<Toggle>{{201, 18, false}, {217, 18, true}}));
  run(80, 0x8000);   // LED_A's pattern resumes, counted from LED_B's change
  ASSERT_GE(toggles.size(), 3u);
  EXPECT_EQ(toggles[2], (Toggle{217 + 71, 2, false}));
}

TEST_F(Leds, ReadReportsThePinLevel) {
  write(FIOCLR, b::LED_A.mask());
  write(FIOSET, b::LED_B.mask());
  EXPECT_EQ(ledRead(b::LED_A.n), 0u);
  EXPECT_NE(ledRead(b::LED_B.n), 0u);
}

}  // namespace
