#include <vector>

#include "tests/sim/chip/chip_fixture.h"

namespace sim::test {
namespace {

constexpr uint32_t RBR = 0xE000C000, DLL = 0xE000C000, DLM = 0xE000C004, IER = 0xE000C004;
constexpr uint32_t IIR = 0xE000C008, FCR = 0xE000C008, LCR = 0xE000C00C, LSR = 0xE000C014;
constexpr uint32_t FDR = 0xE000C028, VPBDIV = 0xE01FC100;
constexpr uint32_t RDR = 1, OE = 2, THRE = 0x20, TEMT = 0x40;

class UartTest : public ChipTest {
 protected:
  void SetUp() override {
    chip.uart0().setSink([](void* ctx, uint8_t b, Cycle t) {
      static_cast<UartTest*>(ctx)->sent.push_back({t, b});
    }, this);
  }
  void init(unsigned divisor, uint32_t lcr, unsigned vpbdiv = 1, uint32_t fifo = 0x81) {
    wr(VPBDIV, vpbdiv);
    wr(LCR, 0x80);
    wr(DLL, divisor & 0xFF);
    wr(DLM, divisor >> 8);
    wr(LCR, lcr);
    wr(FCR, fifo);
  }
  std::vector<std::pair<Cycle, uint8_t>> sent;
};

TEST_F(UartTest, FrameTimeFromDivisorAndLineControl) {
  struct Case { unsigned divisor, vpbdiv; uint32_t lcr, fdr; Cycle frame; };
  const Case cases[] = {
      {37, 1, 0x03, 0x10, 10 * 16 * 37},            // 8N1 at PCLK = CCLK
      {37, 4, 0x03, 0x10, 4 * 10 * 16 * 37},        // PCLK = CCLK / 4
      {1, 1, 0x1F, 0x10, 12 * 16},                  // 8 bits, parity, 2 stop bits
      {10, 1, 0x04, 0x10, 16 * 10 * 15 / 2},       // 5 bits, 1.5 stop bits
      {300, 2, 0x03, 0x10, 2 * 10 * 16 * 300},      // 16-bit divisor
      {10, 1, 0x03, 0x21, 10 * 16 * 10 * 3 / 2},    // fractional: 1 + 1/2
  };
  for (const Case& c : cases) {
    init(c.divisor, c.lcr, c.vpbdiv);
    wr(FDR, c.fdr);
    EXPECT_EQ(chip.uart0().frameCycles(), c.frame) << c.divisor << " lcr " << c.lcr;
    sent.clear();
    wr(RBR, 'x');
    Cycle start = now;
    at(start + c.frame + 50);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, start + c.frame);
  }
}

TEST_F(UartTest, LineStatusFollowsTheTransmitter) {
  init(37, 3);
  const Cycle frame = 10 * 16 * 37;
  Cycle t0 = now;
  EXPECT_EQ(rd(LSR) & (THRE | TEMT), THRE | TEMT);
  wr(RBR, 'a');
  wr(RBR, 'b');
  EXPECT_EQ(rd(LSR) & (THRE | TEMT), 0u);  // 'b' waits in the FIFO
  at(t0 + frame + 20);
  EXPECT_EQ(rd(LSR) & (THRE | TEMT), THRE);  // 'b' in the shift register
  at(t0 + 2 * frame + 40);
  EXPECT_EQ(rd(LSR) & (THRE | TEMT), THRE | TEMT);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].second, 'b');
}

TEST_F(UartTest, ReceiveFifoFillsThenOverruns) {
  init(1, 3, 1);
  const Cycle frame = 160;
  for (int i = 0; i < 20; ++i) chip.uart0().receive(static_cast<uint8_t>(i), 0);
  at(frame - 20);  // the read itself takes a few clocks
  EXPECT_EQ(rd(LSR) & RDR, 0u);
  at(frame);
  EXPECT_EQ(rd(LSR) & RDR, RDR);
  at(20 * frame + 100);
  EXPECT_EQ(rd(LSR) & OE, OE);  // bytes 16..19 found the FIFO full
  EXPECT_EQ(rd(LSR) & OE, 0u);  // reading LSR clears it
  for (int i = 0; i < 16; ++i) EXPECT_EQ(rd(RBR), static_cast<uint32_t>(i));
  EXPECT_EQ(rd(LSR) & RDR, 0u);
}

TEST_F(UartTest, WithoutFifoOneByteHoldsAndAnotherOverruns) {
  init(1, 3, 1, 0);
  chip.uart0().receive(0xFF, 0);
  chip.uart0().receive(0x01, 0);
  at(400);
  EXPECT_EQ(rd(LSR) & (RDR | OE), RDR | OE);
  EXPECT_EQ(rd(RBR), 0xFFu);
}

TEST_F(UartTest, InterruptIdentification) {
  init(1, 3, 1, 0x01);  // receive trigger at 1 byte
  wr(0xFFFFF010, 1u << Uart::kVicSource);  // VICIntEnable
  wr(IER, 0x3);
  EXPECT_EQ(rd(IIR), 0xC2u);  // THRE at once: the FIFO is empty
  EXPECT_EQ(rd(IIR), 0xC1u);  // cleared by reading IIR
  chip.uart0().receive('k', now);
  at(now + 200);
  EXPECT_TRUE(chip.vic().irq());
  EXPECT_EQ(rd(IIR), 0xC4u);
  rd(RBR);
  EXPECT_FALSE(chip.vic().irq());
}

}  // namespace
}  // namespace sim::test
