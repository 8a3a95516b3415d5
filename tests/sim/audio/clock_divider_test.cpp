// The board's divider driving TIMER2 in counter mode, captures, the
// firmware's alignment by hand toggles, and SPI0's one transfer per frame.
#include <gtest/gtest.h>

#include <vector>

#include "sim/board/clock_divider.h"
#include "sim/board/pcm1770.h"
#include "sim/chip/spi0.h"
#include "sim/chip/timer.h"
#include "tests/sim/audio/fakes.h"

using namespace sim;

namespace {

constexpr Cycle kFrame = 1536;  // CPU cycles per frame at PCLK 67.7376 MHz with sysclk PCLK / 6

struct Board {
  Scheduler sched;
  simtest::FakeIrq irq;
  simtest::FakePins pins;
  Timer t3{sched, irq, Timer::kVicTimer3, simtest::pclkOne, nullptr, nullptr};
  ClockDivider div;
  Timer t2{sched, irq, Timer::kVicTimer2, simtest::pclkOne, nullptr, &div};
  Spi0 spi{sched, irq, pins, simtest::pclkOne, nullptr};
  Pcm1770 dac;
  std::vector<std::pair<int16_t, Cycle>> audio;

  explicit Board(uint64_t seed) : div(pins, t3, seed) {
    pins.fn[28] = pins.fn[29] = pins.fn[30] = 2;
    div.pinsChanged(0);
    div.addListener([](void* c, Cycle now) { static_cast<Timer*>(c)->inputsChanged(now); }, &t2);
    div.addListener([](void* c, Cycle now) { static_cast<Spi0*>(c)->clockChanged(now); }, &spi);
    spi.setBus(&div);
    spi.setSink([](void* c, uint16_t w, Cycle when) { static_cast<Pcm1770*>(c)->audioWord(w, when); }, &dac);
    dac.setAudioSink([](void* c, int16_t s, Cycle when) {
      static_cast<Board*>(c)->audio.push_back({s, when});
    }, this);
  }
  void t3w(uint32_t r, uint32_t v, Cycle now) { t3.write(r, 4, v, now); }
  void t2w(uint32_t r, uint32_t v, Cycle now) { t2.write(r, 4, v, now); }
  uint32_t t2r(uint32_t r, Cycle now) { return t2.read(r, 4, now); }

  // The audio set-up's timer programming, then the sysclk runs.
  void setUpTimers(Cycle now) {
    t3w(Timer::TCR, 2, now); t2w(Timer::TCR, 2, now);
    t3w(Timer::MCR, 0x400, now); t3w(Timer::EMR, 0xC08, now); t3w(Timer::MR3, 2, now); t3w(Timer::TC, 0, now);
    t2w(Timer::CTCR, 7, now); t2w(Timer::MCR, 0x400, now); t2w(Timer::CCR, 0xC0, now);
    t2w(Timer::EMR, 0xC2, now); t2w(Timer::PWMCON, 2, now); t2w(Timer::MR3, 63, now); t2w(Timer::TC, 0, now);
    t2w(Timer::MR1, 32, now); t2w(Timer::TCR, 1, now);
    div.followTimer(now);
    t3w(Timer::TCR, 1, now);
  }

  // The firmware's alignment: stop the sysclk, toggle P0.30 by hand until the
  // frame reference changes, zero TIMER2, give P0.30 back to MAT3.3. Returns
  // the toggles made.
  unsigned align(Cycle& now, unsigned limit) {
    t3w(Timer::TCR, 2, now);
    pins.fn[29] = pins.fn[30] = 0;
    div.pinsChanged(now);
    bool out = false;
    div.holdLevel(out, now);
    bool noted = div.frameReference(now);
    unsigned n = 0;
    for (; n < limit; ++n) {
      now += 12;
      if (div.frameReference(now) != noted) { t2w(Timer::TC, 0, now); break; }
      out = !out;
      div.holdLevel(out, now);
    }
    now += 20;
    pins.fn[29] = pins.fn[30] = 2;
    div.pinsChanged(now);
    div.followTimer(now);
    t3w(Timer::TCR, 1, now);
    return n;
  }
};

TEST(ClockDivider, PhaseComesFromTheSeed) {
  Board a(1), b(1), c(2);
  EXPECT_EQ(a.div.powerUpPhase(), b.div.powerUpPhase());
  EXPECT_NE(a.div.powerUpPhase(), c.div.powerUpPhase());
  EXPECT_LT(a.div.powerUpPhase(), ClockDivider::kCounterSize);
}

TEST(ClockDivider, CounterModeCountsBothEdgesSixtyFourPerFrame) {
  Board b(7);
  b.setUpTimers(100);
  Cycle t = 100 + 10 * kFrame + 5;
  unsigned tc = b.t2r(Timer::TC, t);
  EXPECT_EQ(b.t2r(Timer::TC, t + kFrame), tc);
  EXPECT_EQ(b.t2r(Timer::TC, t + kFrame + 24), (tc + 1) % 64);  // one bit-clock edge = 4 sysclk periods
  // The bit clock level follows the counter, system clock / 8.
  EXPECT_NE(b.div.bitClock(t), b.div.bitClock(t + 24));
  EXPECT_EQ(b.div.bitClock(t), b.div.bitClock(t + 48));
}

TEST(ClockDivider, CaptureOnBothEdgesLoadsTheSameCountEachFrame) {
  Board b(11);
  b.setUpTimers(0);
  unsigned first = b.t2r(Timer::CR2, 5 * kFrame);
  for (int f = 6; f < 12; ++f) EXPECT_EQ(b.t2r(Timer::CR2, f * kFrame + 700), first) << f;
}

TEST(ClockDivider, HandAlignmentMakesCaptureReadSixtyThree) {
  for (uint64_t seed : {1, 2, 3, 42, 1234, 99999}) {
    Board b(seed);
    b.setUpTimers(0);
    Cycle now = 3 * kFrame + 17;
    unsigned toggles = b.align(now, 0xFFFFFF);
    EXPECT_LE(toggles, 2 * ClockDivider::kFrameCounts + 2) << seed;
    EXPECT_EQ(b.t2r(Timer::CR2, now + 4 * kFrame), 63u) << seed;
    EXPECT_EQ(b.t2r(Timer::CR2, now + 4 * kFrame + kFrame / 2), 63u) << seed;
  }
}

TEST(ClockDivider, StuckFrameReferenceRunsTheLoopOut) {
  Board b(5);
  b.setUpTimers(0);
  b.div.setFrameReferenceStuck(true, 10);
  Cycle now = 2 * kFrame;
  EXPECT_EQ(b.align(now, 100000), 100000u);  // O(1) per toggle: this is fast
}

// The sample interrupt's work: acknowledge and queue the next word.
struct Isr {
  Board& b;
  uint16_t next = 1;
  void run(Cycle now) {
    b.spi.read(Spi0::SPSR, 4, now);
    b.spi.write(Spi0::SPINT, 4, 1, now);
    b.spi.write(Spi0::SPDR, 2, next++, now);
  }
};

TEST(Spi0, OneTransferPerFrameAt44100AndWordsOneFrameLate) {
  Board b(3);
  b.dac.enableChanged(true, 0);
  b.setUpTimers(0);
  b.spi.write(Spi0::SPCR, 4, 0x84, 0);
  b.pins.fn[4] = b.pins.fn[5] = b.pins.fn[7] = 1;
  b.spi.pinsChanged(0);
  Isr isr{b};
  constexpr Cycle kSecond = 67737600;
  int irqs = 0;
  Cycle now = 0;
  while (now < kSecond / 10) {
    Cycle due = b.sched.deadline();
    now = due + 40;  // interrupt latency
    b.sched.runDue(due);
    if (b.irq.on[Spi0::kVicSource]) { isr.run(now); ++irqs; }
  }
  EXPECT_NEAR(irqs, 4410, 1);
  ASSERT_GT(b.audio.size(), 10u);
  // The word queued after transfer k goes out in transfer k + 1.
  EXPECT_EQ(b.audio[1].first, 1);
  EXPECT_EQ(b.audio[5].first, 5);
  EXPECT_EQ(b.audio[6].second - b.audio[5].second, kFrame);
  EXPECT_EQ(b.spi.collisions(), 0u);
}

TEST(Spi0, WriteDuringATransferIsACollision) {
  Board b(4);
  b.setUpTimers(0);
  b.spi.write(Spi0::SPCR, 4, 0x84, 0);
  b.pins.fn[4] = b.pins.fn[5] = b.pins.fn[7] = 1;
  b.spi.pinsChanged(0);
  Cycle end = b.sched.deadline();
  Cycle during = end - 100;  // a 16-bit transfer lasts 15.5 bit clocks = 744 cycles
  b.sched.runDue(during);
  b.spi.write(Spi0::SPDR, 2, 0x1234, during);
  EXPECT_TRUE(b.spi.read(Spi0::SPSR, 4, during) & Spi0::WCOL);
  EXPECT_EQ(b.spi.collisions(), 1u);
}

TEST(Spi0, NoTransfersWithoutThePinsOrTheClock) {
  Board b(4);
  b.setUpTimers(0);
  b.spi.write(Spi0::SPCR, 4, 0x84, 0);
  b.sched.runDue(100 * kFrame);
  EXPECT_EQ(b.spi.transfers(), 0u);  // SCK0/SSEL0 still general-purpose
  b.pins.fn[4] = b.pins.fn[7] = 1;
  b.spi.pinsChanged(100 * kFrame);
  b.t3w(Timer::TCR, 2, 100 * kFrame);  // system clock stopped
  b.sched.runDue(200 * kFrame);
  EXPECT_LE(b.spi.transfers(), 1u);
}

}  // namespace
