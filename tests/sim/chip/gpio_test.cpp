#include <vector>

#include "tests/sim/chip/chip_fixture.h"

namespace sim::test {
namespace {

constexpr uint32_t FIODIR = 0x3FFFC000, FIOMASK = 0x3FFFC010, FIOPIN = 0x3FFFC014;
constexpr uint32_t FIOSET = 0x3FFFC018, FIOCLR = 0x3FFFC01C;
constexpr uint32_t PINSEL1 = 0xE002C004, SCS = 0xE01FC1A0, IOPIN = 0xE0028000;

struct FakeBoard : BoardPins {
  uint32_t levels = 0;  // what the board drives
  struct Change { unsigned pin; bool level; };
  std::vector<Change> changes;
  std::vector<std::pair<unsigned, unsigned>> functions;
  bool drive(unsigned pin, Cycle) override { return levels >> pin & 1u; }
  void outputChanged(unsigned pin, bool level, Cycle) override { changes.push_back({pin, level}); }
  void functionChanged(unsigned pin, unsigned f, Cycle) override { functions.push_back({pin, f}); }
};

struct HalfRate : PinDriver {
  bool driven(unsigned, Cycle now) override { return (now / 100) & 1u; }
};

class GpioTest : public ChipTest {
 protected:
  void SetUp() override {
    chip.gpio().setBoard(&board);
    wr(SCS, 1);
  }
  std::vector<unsigned> changedPins() const {
    std::vector<unsigned> v;
    for (auto c : board.changes) v.push_back(c.pin);
    return v;
  }
  FakeBoard board;
};

TEST_F(GpioTest, SetClearPinAndDirection) {
  board.levels = 1u << 15;  // a released button's pull-up
  struct Step { uint32_t reg, value, pin; };
  const Step steps[] = {
      {FIOSET, 0x00840004, 0x00008000},   // latch only: pins are still inputs
      {FIOCLR, 0x80000020, 0x00008000},
      {FIODIR, 0x81C40024, 0x00848004},   // P0.2, P0.18, P0.23 drive high
      {FIOCLR, 0x00000004, 0x00848000},
      {FIOPIN, 0x80000000, 0x80008000},   // FIOPIN writes every unmasked output
  };
  for (const Step& s : steps) {
    wr(s.reg, s.value);
    EXPECT_EQ(rd(FIOPIN), s.pin) << std::hex << s.reg;
  }
  EXPECT_EQ(rd(FIODIR), 0x81C40024u);
}

TEST_F(GpioTest, OutputChangedOnEveryLevelOrDirectionChange) {
  wr(FIOSET, 1u << 2);
  EXPECT_TRUE(board.changes.empty());  // not yet an output
  wr(FIODIR, 1u << 2);
  wr(FIOSET, 1u << 2);                  // no change: no call
  wr(FIOCLR, 1u << 2);
  wr(FIODIR, 0);
  ASSERT_EQ(board.changes.size(), 3u);
  EXPECT_EQ(changedPins(), (std::vector<unsigned>{2, 2, 2}));
  EXPECT_TRUE(board.changes[0].level);
  EXPECT_FALSE(board.changes[1].level);
  EXPECT_FALSE(board.changes[2].level);  // an input now: the board's level
}

TEST_F(GpioTest, MaskShieldsPinsAndByteLanesAddressBytes) {
  wr(FIODIR, 0xFF);
  wr(FIOMASK, 0x0F);
  wr(FIOSET, 0xFF);
  EXPECT_EQ(rd(FIOPIN), 0xF0u);
  wr(FIOMASK, 0);
  EXPECT_EQ(rd(FIOPIN), 0xF0u);
  wr(FIOSET + 0, 0x01, 1);
  EXPECT_EQ(rd(FIOPIN) & 0xFF, 0xF1u);
  wr(FIODIR + 2, 0x04, 1);  // FIODIR2: P0.18
  EXPECT_EQ(rd(FIODIR), 0x000400FFu);
  wr(FIOSET + 2, 0x04, 1);
  EXPECT_EQ(rd(FIOPIN + 2, 1), 0x04u);
  EXPECT_EQ(rd(FIOPIN + 2, 2), 0x0004u);
}

TEST_F(GpioTest, PeripheralFunctionPinsReadTheirDriverOrTheBoard) {
  HalfRate mat33;
  chip.gpio().setDriver(30, 2, &mat33);
  board.levels = 1u << 28;
  wr(FIODIR, 1u << 30);
  wr(FIOSET, 1u << 30);
  board.changes.clear();
  wr(PINSEL1, 0x2A300000);  // P0.28..30 function 2
  EXPECT_EQ(board.functions.size(), 4u);
  // P0.30 left the GPIO: the board hears that its output is gone.
  EXPECT_EQ(changedPins(), std::vector<unsigned>{30});
  at(150);
  EXPECT_EQ(rd(FIOPIN) & 0x70000000u, 0x50000000u);
  at(250);
  EXPECT_EQ(rd(FIOPIN) & 0x70000000u, 0x10000000u);
  EXPECT_EQ(chip.gpio().level(30, 150), true);
}

TEST_F(GpioTest, ScsSelectsWhichRegisterSetDrivesThePort) {
  board.levels = 0x5;
  wr(SCS, 0);
  EXPECT_EQ(rd(IOPIN), 0x5u);
  EXPECT_EQ(rd(FIOPIN), 0u);
  wr(FIODIR, 1);
  EXPECT_EQ(chip.gpio().dir(), 0u);
  wr(SCS, 1);
  EXPECT_EQ(rd(IOPIN), 0u);
  EXPECT_EQ(rd(FIOPIN), 0x5u);
}

}  // namespace
}  // namespace sim::test
