// audioInit on the host port over the real board models: TIMER2 aligned to
// the board's clock divider from its random power-up phase, the DAC set up
// and fed by the silent handler, and start-up going on when the divider's
// frame reference is stuck.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "firmware/app/system.h"
#include "firmware/audio/audio.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/console/uart.h"
#include "sim/port/port.h"

namespace {

namespace chip = fw::chip;
constexpr sim::Cycle kFrameCycles = 1536;  // 67.7376 MHz / 44,100
constexpr uint32_t kAlignedCapture = 63;
// Phases from all over the divider's 512 counts, odd and even frames.
constexpr uint64_t kSeeds[] = {1, 2, 3, 5, 8, 13, 99, 1000, 65537, 4000000007};

// Hand-made system clock edges: FIOPIN writes while audioInit runs.
uint64_t handEdges = 0;
void countEdge(void*, uint32_t addr, unsigned, bool write, uint32_t, sim::Cycle) {
  handEdges += write && addr == chip::FIOPIN.addr;
}

// Boots as main does up to audioInit, on a board built from `seed`.
void bootToAudio(uint64_t seed, bool stuckReference = false) {
  sim::System::Options o;
  o.seed = seed;
  o.keepAudio = false;
  sim::port::reset(o);
  if (stuckReference)
    sim::port::system().clockDivider().setFrameReferenceStuck(true, sim::port::now());
  fw::systemInit();
  fw::gpioInit();
  fw::uart0Init(37, 3, 0x81);
  handEdges = 0;
  sim::port::system().chip().setAccessTrace(&countEdge, nullptr);
  fw::audioInit();
  sim::port::system().chip().setAccessTrace(nullptr, nullptr);
}

// Lets at least `frames` frames pass in small steps (the port takes at most
// one interrupt per step, as the core would between instructions); returns
// the frames' worth of cycles that really passed, handlers included.
double runFrames(unsigned frames) {
  const sim::Cycle start = sim::port::now();
  for (unsigned i = 0; i < frames * 24; ++i) sim::port::advance(kFrameCycles / 24);
  return static_cast<double>(sim::port::now() - start) / kFrameCycles;
}

std::string console() {
  std::string s;
  for (const auto& b : sim::port::system().consoleOut()) s.push_back(static_cast<char>(b.byte));
  return s;
}

class AudioOnModels : public ::testing::TestWithParam<uint64_t> {};

TEST_P(AudioOnModels, TimerTwoCapturesTheFrameReferenceAtSixtyThree) {
  bootToAudio(GetParam());
  sim::port::advance(8 * kFrameCycles);
  EXPECT_EQ(chip::read(chip::TIMER2.CR2), kAlignedCapture)
      << "power-up phase " << sim::port::system().clockDivider().powerUpPhase();
  EXPECT_EQ(console(), "") << "audioInit prints nothing when it aligns";
  // Still aligned a second later: the frame clock and the divider run locked.
  sim::port::advance(44100 * kFrameCycles);
  EXPECT_EQ(chip::read(chip::TIMER2.CR2), kAlignedCapture);
}

INSTANTIATE_TEST_SUITE_P(Seeds, AudioOnModels, ::testing::ValuesIn(kSeeds));

TEST(AudioOnModelsSeeds, PowerUpPhasesDiffer) {
  std::set<unsigned> phases;
  for (uint64_t seed : kSeeds) {
    sim::System board({.seed = seed});
    phases.insert(board.clockDivider().powerUpPhase());
  }
  EXPECT_GE(phases.size(), 8u) << "the seeds above must cover different phases";
}

TEST(AudioOnModelsStart, DacIsSetUpAndFedSilenceOnceAudioInitReturns) {
  bootToAudio(7);
  const sim::Pcm1770& dac = sim::port::system().dac();
  ASSERT_EQ(dac.writes().size(), 3u);
  EXPECT_EQ(dac.level(0), 25u);
  EXPECT_EQ(dac.level(1), 25u);
  EXPECT_EQ(dac.reg(3), 0x05u);
  EXPECT_TRUE(dac.enabled());
  EXPECT_EQ(chip::vector(chip::VICVectAddr3), &fw::DAC_Silent_ISR);
  const uint64_t before = dac.framesReceived();
  const uint64_t taken = sim::port::interruptsTaken();
  const double frames = runFrames(1000);
  EXPECT_NEAR(static_cast<double>(dac.framesReceived() - before), frames, 1);
  EXPECT_NEAR(static_cast<double>(sim::port::interruptsTaken() - taken), frames, 1);
  EXPECT_EQ(sim::port::strayInterrupts(), 0u);
}

// The divider's frame reference never moves: the hand-clocked search gives
// up, says so on the console, and the clocks and the silent handler run on.
TEST(AudioOnModelsStart, StuckFrameReferenceWarnsAndStartUpGoesOn) {
#ifdef PLAYER_SANITIZED_PORT
  GTEST_SKIP() << "16.7 million hand-made clock edges take minutes over the sanitized models; "
                  "the host build runs this case";
#endif
  bootToAudio(11, true);
  const sim::Cycle uartDrain = 30 * 5920;  // 23 characters at 115,200 bit/s, and a margin
  sim::port::advance(uartDrain);
  EXPECT_EQ(console(), "DAC SYNC NOT ACQUIRED\r\n");
  EXPECT_EQ(handEdges, 0xFFFFFFu) << "the search's bound of edges, then no more";
  EXPECT_EQ(chip::read(chip::TIMER3.TCR), 1u) << "system clock running again";
  EXPECT_EQ(chip::read(chip::TIMER2.TCR), 1u);
  EXPECT_EQ(chip::read(chip::PINSEL1) & 0x3C000000u, 0x28000000u)
      << "P0.29 CAP2.2 and P0.30 MAT3.3 again";
  EXPECT_EQ(chip::vector(chip::VICVectAddr3), &fw::DAC_Silent_ISR);
  const uint64_t before = sim::port::system().dac().framesReceived();
  const uint64_t taken = sim::port::interruptsTaken();
  const double frames = runFrames(1000);
  EXPECT_NEAR(static_cast<double>(sim::port::system().dac().framesReceived() - before), frames, 1);
  EXPECT_NEAR(static_cast<double>(sim::port::interruptsTaken() - taken), frames, 1);
}

}  // namespace
