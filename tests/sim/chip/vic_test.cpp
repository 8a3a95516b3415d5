#include <vector>

#include "tests/sim/chip/chip_fixture.h"

namespace sim::test {
namespace {

constexpr uint32_t IRQStatus = 0xFFFFF000, FIQStatus = 0xFFFFF004, RawIntr = 0xFFFFF008;
constexpr uint32_t IntSelect = 0xFFFFF00C, IntEnable = 0xFFFFF010, IntEnClr = 0xFFFFF014;
constexpr uint32_t SoftInt = 0xFFFFF018, VectAddr = 0xFFFFF030, DefVectAddr = 0xFFFFF034;
constexpr uint32_t slotAddr(unsigned n) { return 0xFFFFF100 + 4 * n; }
constexpr uint32_t slotCntl(unsigned n) { return 0xFFFFF200 + 4 * n; }

class VicTest : public ChipTest {
 protected:
  void SetUp() override {
    chip.vic().setIrqOutput([](void* ctx, bool a) { static_cast<std::vector<bool>*>(ctx)->push_back(a); },
                            &irqEdges);
    wr(slotAddr(5), 0x5555);
    wr(slotCntl(5), 0x20 | 11);
    wr(slotAddr(3), 0x3333);
    wr(slotCntl(3), 0x20 | 10);
    wr(DefVectAddr, 0xDEF);
    wr(IntEnable, 1u << 10 | 1u << 11 | 1u << 4);
  }
  std::vector<bool> irqEdges;
};

TEST_F(VicTest, Slot3OutranksSlot5AndReadMasksUntilAcknowledge) {
  chip.vic().setSource(11, true);
  EXPECT_EQ(irqEdges, std::vector<bool>{true});
  chip.vic().setSource(10, true);
  EXPECT_EQ(rd(IRQStatus), 1u << 10 | 1u << 11);
  EXPECT_EQ(rd(VectAddr), 0x3333u);
  EXPECT_FALSE(chip.vic().irq());  // slot 3 in service masks slot 5
  chip.vic().setSource(10, false);
  wr(VectAddr, 0);
  EXPECT_TRUE(chip.vic().irq());
  EXPECT_EQ(rd(VectAddr), 0x5555u);
  chip.vic().setSource(11, false);
  wr(VectAddr, 0);
  EXPECT_FALSE(chip.vic().irq());
  EXPECT_EQ(irqEdges, (std::vector<bool>{true, false, true, false}));
}

TEST_F(VicTest, HigherPriorityInterruptsAnInServiceLowerOne) {
  chip.vic().setSource(11, true);
  EXPECT_EQ(rd(VectAddr), 0x5555u);
  EXPECT_FALSE(chip.vic().irq());
  chip.vic().setSource(10, true);
  EXPECT_TRUE(chip.vic().irq());
  EXPECT_EQ(rd(VectAddr), 0x3333u);
  chip.vic().setSource(10, false);
  wr(VectAddr, 0);  // back to slot 5's level
  EXPECT_FALSE(chip.vic().irq());
}

TEST_F(VicTest, NonVectoredSourceGivesTheDefaultVector) {
  chip.vic().setSource(4, true);
  EXPECT_TRUE(chip.vic().irq());
  EXPECT_EQ(rd(VectAddr), 0xDEFu);
}

TEST_F(VicTest, EnableClearSelectAndSoftware) {
  struct Case { uint32_t enable, select, soft; bool irq, fiq; };
  const Case cases[] = {
      {1u << 10, 0, 0, true, false},
      {0, 0, 0, false, false},            // disabled: raw only
      {1u << 10, 1u << 10, 0, false, true},  // selected for FIQ
      {1u << 2, 0, 1u << 2, true, false},    // software interrupt, non-vectored
  };
  chip.vic().setSource(10, true);
  for (const Case& c : cases) {
    wr(IntEnClr, ~0u);
    wr(0xFFFFF01C, ~0u);  // SoftIntClear
    wr(IntSelect, c.select);
    wr(IntEnable, c.enable);
    wr(SoftInt, c.soft);
    EXPECT_EQ(chip.vic().irq(), c.irq);
    EXPECT_EQ(chip.vic().fiq(), c.fiq);
    EXPECT_EQ(rd(RawIntr), 1u << 10 | c.soft);
    EXPECT_EQ(rd(FIQStatus), (1u << 10 | c.soft) & c.enable & c.select);
  }
}

}  // namespace
}  // namespace sim::test
