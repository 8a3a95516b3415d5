// DAC control words over the SSP and the board bus, decoded on the latch edge.
#include <gtest/gtest.h>

#include "sim/board/pcm1770.h"
#include "sim/board/sdcard_bus.h"
#include "sim/chip/ssp.h"
#include "tests/sim/audio/fakes.h"

using namespace sim;

namespace {

struct Port {
  Scheduler sched;
  simtest::FakeIrq irq;
  simtest::FakePins pins;
  Pcm1770 dac;
  SspBoardBus bus{pins, nullptr, &dac};
  Ssp ssp{sched, irq, simtest::pclkOne, nullptr};
  Cycle now = 0;
  Port() {
    ssp.setDevice(&bus);
    pins.fn[14] = 2; pins.fn[20] = 1; pins.fn[19] = 1;
    pins.lv[21] = true;  // card deselected
  }
  // DACControl's sequence, bus-level.
  void send(uint16_t word, unsigned bits = 16) {
    ssp.write(Ssp::CR0, 2, 0x7F00 | (bits - 1), now);
    ssp.write(Ssp::CR1, 1, 2, now);
    dac.latchChanged(false, now);
    ssp.write(Ssp::CPSR, 1, 2, now);
    ssp.write(Ssp::DR, 2, word, now);
    while (ssp.read(Ssp::SR, 1, now) & Ssp::BSY) now += 100;
    while (ssp.read(Ssp::SR, 1, now) & Ssp::RNE) ssp.read(Ssp::DR, 2, now);
    dac.latchChanged(true, ++now);
  }
};

TEST(Pcm1770, DecodesEachWordOnTheLatchRisingEdge) {
  struct { uint16_t word; unsigned reg; uint8_t value; } cases[] = {
      {0x0119, 1, 0x19}, {0x0219, 2, 0x19}, {0x0305, 3, 0x05}, {0x013F, 1, 0x3F}, {0x0200, 2, 0x00}, {0x03BD, 3, 0xBD}};
  Port p;
  for (auto c : cases) p.send(c.word);
  ASSERT_EQ(p.dac.writes().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(p.dac.writes()[i].reg, cases[i].reg);
    EXPECT_EQ(p.dac.writes()[i].value, cases[i].value);
  }
  EXPECT_EQ(p.dac.level(0), 0x3Fu);
  EXPECT_EQ(p.dac.level(1), 0u);
  EXPECT_EQ(p.dac.format(), 5u);
  // The word took 16 bits at PCLK / 256.
  EXPECT_GE(p.now, 16u * 256);
}

TEST(Pcm1770, ShortWordsBadIndexesAndTrafficWithLatchHighAreIgnored) {
  Port p;
  p.send(0x19, 8);
  p.send(0x0719);
  p.ssp.write(Ssp::DR, 2, 0x0133, p.now);  // latch high: not for the DAC
  p.now += 10000;
  p.ssp.read(Ssp::SR, 1, p.now);
  EXPECT_TRUE(p.dac.writes().empty());
  EXPECT_EQ(p.dac.ignored(), 2u);
}

TEST(Pcm1770, AudioOnlyWhileEnabled) {
  Pcm1770 dac;
  int n = 0;
  dac.setAudioSink([](void* c, int16_t, Cycle) { ++*static_cast<int*>(c); }, &n);
  dac.audioWord(1, 0);
  dac.enableChanged(true, 1);
  dac.audioWord(2, 2);
  dac.audioWord(3, 3);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(dac.framesReceived(), 2u);
}

}  // namespace
