#include <gtest/gtest.h>

#include <vector>

#include "firmware/chip/lpc2103.h"
#include "sim/port/port.h"

namespace chip = fw::chip;

namespace {
std::vector<int> order;
bool nestedSeen = false;
int depth = 0;

void enterHandler(unsigned source, int tag) {
  ++depth;
  order.push_back(tag);
  // An access inside a handler must not start another handler.
  (void)chip::read(chip::VICIRQStatus);
  if (depth > 1) nestedSeen = true;
  sim::port::system().chip().vic().setSource(source, false);
  chip::write(chip::VICVectAddr, 0);
  --depth;
}
void isrSpi() { enterHandler(chip::VIC_SRC_SPI0, 3); }
void isrSsp() { enterHandler(chip::VIC_SRC_SSP, 5); }

class PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::port::reset();
    order.clear();
    nestedSeen = false;
  }
};

TEST_F(PortTest, EachAccessAdvancesTimeByItsFixedCost) {
  sim::Cycle t0 = sim::port::now();
  chip::write(chip::PINSEL0, 0x5);
  (void)chip::read(chip::PINSEL0);
  EXPECT_EQ(sim::port::now() - t0, 2 * sim::port::kAccessCycles);
  chip::relax();
  EXPECT_EQ(sim::port::now() - t0, 2 * sim::port::kAccessCycles + sim::port::kRelaxCycles);
  EXPECT_EQ(chip::read(chip::PINSEL0), 0x5u);
  EXPECT_EQ(sim::port::unmappedAccesses(), 0u);
}

TEST_F(PortTest, DeliversByVicPriorityAtTheNextAccessWithoutNesting) {
  chip::setVector(chip::VICVectAddr5, isrSsp);
  chip::write(chip::VICVectCntl5, 0x20 | chip::VIC_SRC_SSP);
  chip::setVector(chip::VICVectAddr3, isrSpi);
  chip::write(chip::VICVectCntl3, 0x20 | chip::VIC_SRC_SPI0);
  chip::write(chip::VICIntEnable, 1u << chip::VIC_SRC_SPI0 | 1u << chip::VIC_SRC_SSP);
  EXPECT_EQ(chip::vector(chip::VICVectAddr3), &isrSpi);

  auto& vic = sim::port::system().chip().vic();
  vic.setSource(chip::VIC_SRC_SSP, true);
  vic.setSource(chip::VIC_SRC_SPI0, true);
  EXPECT_TRUE(order.empty());  // nothing happens between accesses
  (void)chip::read(chip::SCS);
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0], 3);  // slot 3 wins over slot 5
  (void)chip::read(chip::SCS);
  EXPECT_EQ(order, (std::vector<int>{3, 5}));
  EXPECT_FALSE(nestedSeen);
  EXPECT_EQ(sim::port::interruptsTaken(), 2u);
}

TEST_F(PortTest, UnregisteredVectorCountsAsStray) {
  chip::write(chip::VICVectCntl3, 0x20 | chip::VIC_SRC_SPI0);
  chip::write(chip::VICIntEnable, 1u << chip::VIC_SRC_SPI0);
  sim::port::system().chip().vic().setSource(chip::VIC_SRC_SPI0, true);
  chip::relax();
  EXPECT_EQ(sim::port::strayInterrupts(), 1u);
  EXPECT_EQ(sim::port::interruptsTaken(), 0u);
}

TEST_F(PortTest, UartPollingWaitsOneFrameAtTheDivisorsBitRate) {
  chip::write(chip::SCS, 1);
  chip::write(chip::VPBDIV, 1);
  chip::write(chip::U0LCR, 0x80);
  chip::write(chip::U0DLL, 37);
  chip::write(chip::U0DLM, 0);
  chip::write(chip::U0LCR, 3);
  chip::write(chip::U0FCR, 0x81);
  chip::write(chip::U0THR, 'A');
  chip::write(chip::U0THR, 'B');
  sim::Cycle start = sim::port::now();
  while (!(chip::read(chip::U0LSR) & chip::ULSR_THRE)) {}
  // 'A' left the FIFO at once; 'B' waits for A's 10 bits of 16 x 37 clocks.
  sim::Cycle waited = sim::port::now() - start;
  EXPECT_NEAR(static_cast<double>(waited), 10 * 16 * 37, 2 * sim::port::kAccessCycles);
  const auto& out = sim::port::system().consoleOut();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].byte, 'A');
}

TEST_F(PortTest, HeapHasTheTargetsBusAddresses) {
  uint8_t* b = chip::heapBegin();
  EXPECT_EQ(chip::heapEnd() - b, 5120);
  EXPECT_EQ(chip::busAddress(b), 0x40000C00u);
  EXPECT_EQ(chip::busAddress(b + 100), 0x40000C64u);
  EXPECT_EQ(chip::busAddress(chip::heapEnd()), 0x40002000u);
  int local = 0;
  EXPECT_EQ(chip::busAddress(&local), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&local)));
}

TEST_F(PortTest, UnmappedAccessIsCountedAndReadsZero) {
  EXPECT_EQ(chip::read(chip::Reg32{0xE0100000}), 0u);
  EXPECT_EQ(sim::port::unmappedAccesses(), 1u);
}

}  // namespace
