// The SSP: FIFO depth, bit rate and busy, receive time-out, overrun.
#include <gtest/gtest.h>

#include "sim/chip/ssp.h"
#include "tests/sim/audio/fakes.h"

using namespace sim;

namespace {

struct Echo : SspDevice {
  int frames = 0;
  uint16_t exchange(uint16_t out, unsigned, Cycle, Cycle) override { ++frames; return uint16_t(out ^ 0xFF); }
};

struct SspFixture : ::testing::Test {
  Scheduler sched;
  simtest::FakeIrq irq;
  Echo echo;
  Ssp ssp{sched, irq, simtest::pclkOne, nullptr};
  void SetUp() override { ssp.setDevice(&echo); }
  void w(uint32_t r, uint32_t v, Cycle now) { ssp.write(r, 2, v, now); }
  uint32_t r(uint32_t reg, Cycle now) { return ssp.read(reg, 2, now); }
};

TEST_F(SspFixture, TransmitFifoHoldsEightFrames) {
  w(Ssp::CR0, 0x0007, 0);
  for (int i = 0; i < 10; ++i) w(Ssp::DR, i, 0);  // disabled: nothing shifts
  EXPECT_EQ(r(Ssp::SR, 0) & (Ssp::TNF | Ssp::TFE | Ssp::BSY), uint32_t(Ssp::BSY));
  w(Ssp::CPSR, 2, 0);
  w(Ssp::CR1, 2, 0);
  EXPECT_EQ(r(Ssp::SR, 10000) & (Ssp::RFF | Ssp::BSY | Ssp::TFE), uint32_t(Ssp::RFF | Ssp::TFE));
  EXPECT_EQ(echo.frames, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r(Ssp::DR, 10000), uint32_t(i ^ 0xFF));
  EXPECT_EQ(r(Ssp::SR, 10000) & Ssp::RNE, 0u);
}

TEST_F(SspFixture, BitRateAndBusy) {
  struct { uint32_t cr0, cpsr; Cycle frame; } cases[] = {
      {0x7F0F, 2, 16 * 256},  // the DAC control port, PCLK / 256
      {0x0007, 4, 8 * 4},     // the card after wake-up, PCLK / 4
      {0x0303, 10, 4 * 40},   // 4-bit frames, SCR 3
  };
  Cycle now = 0;
  for (auto c : cases) {
    w(Ssp::CR1, 0, now);
    w(Ssp::CR0, c.cr0, now);
    w(Ssp::CPSR, c.cpsr, now);
    w(Ssp::CR1, 2, now);
    EXPECT_EQ(ssp.frameCycles(), c.frame);
    w(Ssp::DR, 0x5, now);
    EXPECT_TRUE(r(Ssp::SR, now + c.frame - 1) & Ssp::BSY);
    EXPECT_FALSE(r(Ssp::SR, now + c.frame) & Ssp::BSY);
    r(Ssp::DR, now + c.frame);
    now += 10 * c.frame;
  }
}

TEST_F(SspFixture, ReceiveTimeoutAfterThirtyTwoQuietBitsRaisesTheInterrupt) {
  w(Ssp::CR0, 0x0007, 0); w(Ssp::CPSR, 4, 0); w(Ssp::CR1, 2, 0);
  w(Ssp::IMSC, Ssp::RT | Ssp::RX, 0);
  w(Ssp::DR, 0xFF, 0);  // one frame ends at 32; time-out at 32 + 32 * 4
  sched.runDue(32 + 127);
  EXPECT_FALSE(irq.on[Ssp::kVicSource]);
  EXPECT_EQ(r(Ssp::RIS, 159) & Ssp::RT, 0u);
  sched.runDue(160);
  EXPECT_TRUE(irq.on[Ssp::kVicSource]);
  EXPECT_EQ(r(Ssp::MIS, 160), uint32_t(Ssp::RT));
  r(Ssp::DR, 170);  // reading takes the condition away
  EXPECT_FALSE(irq.on[Ssp::kVicSource]);
}

TEST_F(SspFixture, HalfFullMarksAndOverrunClearedByIcr) {
  w(Ssp::CR0, 0x0007, 0); w(Ssp::CPSR, 2, 0); w(Ssp::CR1, 2, 0);
  EXPECT_TRUE(r(Ssp::RIS, 0) & Ssp::TX);
  for (int i = 0; i < 4; ++i) w(Ssp::DR, i, 0);
  EXPECT_TRUE(r(Ssp::RIS, 64) & Ssp::RX);  // four received
  for (int i = 0; i < 5; ++i) w(Ssp::DR, i, 64);
  EXPECT_TRUE(r(Ssp::RIS, 1000) & Ssp::ROR);  // the ninth found the FIFO full
  w(Ssp::ICR, Ssp::ROR | Ssp::RT, 1000);
  EXPECT_EQ(r(Ssp::RIS, 1000) & (Ssp::ROR | Ssp::RT), 0u);
}

}  // namespace
