// audioInit's sequence and frame alignment on the chip and board models, as
// the access trace shows it, and the output state switches.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

#include "firmware/app/system.h"
#include "firmware/audio/audio.h"
#include "firmware/board/pins.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/console/debug.h"
#include "firmware/console/uart.h"
#include "tests/unit/audio/rig.h"

namespace {

using namespace fw;
using namespace fw::chip;
namespace b = fw::board;

// The board up to audioInit with the trace on; what gpioInit left is kept.
class AudioInit : public ::testing::Test {
 protected:
  void boot(uint64_t seed = 1) {
    rig::boot(rig::consoleOnly(seed));
    initPinsel0 = read(PINSEL0);
    initPinsel1 = read(PINSEL1);
    initDir = read(FIODIR);
    trace.emplace();
    audioInit();
    trace->keep = false;
    findAlignment();
  }
  // The alignment: from the system clock's stop after the DAC words to the
  // restore of PINSEL1.
  void findAlignment() {
    const auto& log = trace->log();
    const size_t lastWord = [&] {
      size_t at = 0;
      for (size_t i = 0; i < log.size(); ++i)
        if (log[i].write && log[i].addr == SSPDR.addr) at = i;
      return at;
    }();
    alignStop = trace->firstWrite(TIMER3.TCR.addr, 2, lastWord);
    alignEnd = trace->firstWrite(PINSEL1.addr, initPinsel1, alignStop);
    edges.clear();
    tcZero = log.size();
    for (size_t i = alignStop; i < alignEnd; ++i) {
      if (log[i].write && log[i].addr == FIOPIN.addr) edges.push_back(i);
      if (log[i].write && log[i].addr == TIMER2.TC.addr && log[i].value == 0 && tcZero == log.size())
        tcZero = i;
    }
  }
  uint32_t initPinsel0 = 0, initPinsel1 = 0, initDir = 0;
  std::optional<rig::Trace> trace;
  size_t alignStop = 0, alignEnd = 0, tcZero = 0;
  std::vector<size_t> edges;   // trace indexes of the hand-made clock edges
};

struct RegCase {
  Reg32 reg;
  uint32_t value;
};

TEST_F(AudioInit, LeavesClocksPortAndInterruptSetUp) {
  boot();
  const size_t end = trace->log().size();
  // Last values written (the match outputs' state bits move on their own).
  const RegCase written[] = {
      {TIMER3.PR, 0},      {TIMER3.MCR, 0x400},  {TIMER3.EMR, 0xC08},   {TIMER3.PWMCON, 0},
      {TIMER3.MR3, 2},     {TIMER3.TCR, 1},      {TIMER2.CTCR, 7},      {TIMER2.PR, 0},
      {TIMER2.MCR, 0x400}, {TIMER2.CCR, 0xC0},   {TIMER2.EMR, 0xC2},    {TIMER2.PWMCON, 2},
      {TIMER2.MR3, 63},    {TIMER2.MR1, 32},     {TIMER2.TCR, 1},       {Reg32{S0SPCR.addr}, 0x84},
      {Reg32{S0SPINT.addr}, 1}, {VICVectCntl3, 0x2A}, {VICIntEnable, 0x400},
  };
  for (const RegCase& c : written)
    EXPECT_EQ(trace->lastWritten(c.reg.addr, end, ~0u), c.value) << "register " << std::hex << c.reg.addr;
  const RegCase readBack[] = {
      {PINSEL0, (initPinsel0 & 0xFFFF30FF) | 0x4500},
      {PINSEL1, initPinsel1},
      {FIODIR, initDir | 0x81C00020},
      {TIMER3.MR3, 2}, {TIMER2.MR3, 63}, {TIMER2.MR1, 32}, {TIMER3.TCR, 1}, {TIMER2.TCR, 1},
      {TIMER2.CTCR, 7}, {TIMER2.CCR, 0xC0},
  };
  for (const RegCase& c : readBack)
    EXPECT_EQ(read(c.reg), c.value) << "register " << std::hex << c.reg.addr;
  EXPECT_EQ(vector(VICVectAddr3), &DAC_Silent_ISR);
  const uint32_t pins = sim::port::system().chip().gpio().latch();
  const uint32_t high = b::HOLD_HIGH.mask() | b::DAC_LATCH.mask() | b::DAC_ENABLE.mask();
  EXPECT_EQ(pins & high, high);
  EXPECT_EQ(pins & (b::MISO0.mask() | b::HOLD_LOW.mask()), 0u);
  EXPECT_TRUE(sim::port::system().dac().enabled());
  EXPECT_EQ(audioRing.iPlayPtr, 0u);
  EXPECT_EQ(rig::console(), "");
}

TEST_F(AudioInit, WritesTheDacRegistersForTheVolume) {
  for (uint8_t volume : {0, 25, 63}) {
    masterVolume = volume;
    boot();
    std::vector<uint16_t> words;
    for (const auto& w : sim::port::system().dac().writes()) words.push_back(uint16_t(w.reg << 8 | w.value));
    EXPECT_EQ(words, (std::vector<uint16_t>{static_cast<uint16_t>(0x0100 + volume),
                                            static_cast<uint16_t>(0x0200 + volume), 0x0305}))
        << "volume " << int(volume);
  }
  masterVolume = 25;
}

TEST_F(AudioInit, StartsTheClocksBeforeEnablingTheDacAndAlignsLast) {
  boot();
  const size_t t2Run = trace->firstWrite(TIMER2.TCR.addr, 1);
  const size_t t3Run = trace->firstWrite(TIMER3.TCR.addr, 1);
  const size_t enable = trace->firstWrite(FIOSET.addr, b::DAC_ENABLE.mask());
  const size_t firstWord = trace->firstWrite(SSPDR.addr, 0x0119);
  const size_t sysclkStop = trace->firstWrite(TIMER3.TCR.addr, 2);
  const size_t slave = trace->firstWrite(S0SPCR.addr, 0x84);
  const size_t vectorCntl = trace->firstWrite(VICVectCntl3.addr, 0x2A);
  EXPECT_LT(vectorCntl, slave);
  EXPECT_LT(slave, t2Run);
  EXPECT_LT(t2Run, t3Run);
  EXPECT_LT(t3Run, enable);
  EXPECT_LT(enable, firstWord);
  // The first TIMER3 stop is the reset before the set-up; the alignment's
  // comes after the words.
  EXPECT_LT(sysclkStop, t2Run);
  EXPECT_LT(firstWord, alignStop);
  ASSERT_LT(alignStop, trace->log().size());
  // The last write of all restarts the system clock with SPI0 on its pins.
  const auto& log = trace->log();
  size_t lastWrite = 0;
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i].write) lastWrite = i;
  EXPECT_EQ(log[lastWrite].addr, TIMER3.TCR.addr);
  EXPECT_EQ(log[lastWrite].value, 1u);
  EXPECT_LT(trace->firstWrite(PINSEL0.addr, (initPinsel0 & 0xFFFF30FF) | 0x4500, alignEnd), lastWrite);
}

// Over boards whose divider powers up in different phases, TIMER2 is zeroed
// on the first reading that finds the frame reference moved, with no edge
// made after it; the search looks at the pin before every edge.
TEST_F(AudioInit, AlignmentZeroesTimer2OnTheFirstReferenceEdge) {
  std::set<size_t> counts;
  for (uint64_t seed : {1, 2, 3, 5, 8, 13, 99, 1000}) {
    boot(seed);
    const auto& log = trace->log();
    ASSERT_LT(tcZero, alignEnd) << seed;
    std::vector<uint32_t> refs;   // FRAME_REF as each read in the search saw it
    size_t lastRead = 0;
    for (size_t i = alignStop; i < tcZero; ++i)
      if (!log[i].write && log[i].addr == FIOPIN.addr) refs.push_back(log[i].value & b::FRAME_REF.mask()), lastRead = i;
    ASSERT_GE(refs.size(), 2u) << seed;
    for (size_t k = 1; k + 1 < refs.size(); ++k)
      ASSERT_EQ(refs[k] == refs[0], true) << seed << ": read " << k << " had seen the edge";
    EXPECT_NE(refs.back(), refs[0]) << seed;
    for (size_t e : edges) EXPECT_LT(e, lastRead) << seed << ": an edge after the reference moved";
    EXPECT_GT(edges.size(), 0u) << seed;
    EXPECT_LT(edges.size(), 512u) << seed << ": within one turn of the divider";
    counts.insert(edges.size());
    EXPECT_EQ(rig::console(), "") << seed;
    EXPECT_EQ(read(PINSEL1), initPinsel1) << seed;
    EXPECT_EQ(read(FIODIR), initDir | 0x81C00020) << seed;
  }
  EXPECT_GE(counts.size(), 4u) << "the phases should need different numbers of edges";
}

TEST_F(AudioInit, AlignmentRunsWithTheSystemClockStoppedAndItsPinsFreed) {
  boot(7);
  ASSERT_FALSE(edges.empty());
  const size_t first = edges.front();
  EXPECT_EQ(trace->lastWritten(PINSEL1.addr, first, initPinsel1), initPinsel1 & 0xC3FFFFFF);
  const uint32_t dir = trace->lastWritten(FIODIR.addr, first, 0);
  EXPECT_EQ(dir & (b::DAC_SYSCLK.mask() | b::FRAME_REF.mask()), b::DAC_SYSCLK.mask());
  EXPECT_EQ(trace->lastWritten(TIMER3.TCR.addr, first, 0), 2u);
  // Every hand-made edge flips P0.30 of the level just read, and nothing else.
  for (size_t e : edges) {
    const rig::Access& before = trace->log()[e - 1];
    ASSERT_TRUE(!before.write && before.addr == FIOPIN.addr);
    EXPECT_EQ(trace->log()[e].value ^ before.value, b::DAC_SYSCLK.mask());
  }
}

class OutputState : public ::testing::Test {
 protected:
  void SetUp() override { rig::boot(rig::consoleOnly()); }
  Isr installed() { return vector(VICVectAddr3); }
};

TEST_F(OutputState, StartStopAndPauseSwapTheHandler) {
  audioStop();
  const size_t before = rig::console().size();
  audioRing.iPlayPtr = 40;
  audioStart();
  EXPECT_EQ(installed(), &DAC_ISR);
  EXPECT_EQ(audioRing.iPlayPtr, 0u);
  audioRing.iPlayPtr = 40;
  audioPause();
  EXPECT_EQ(installed(), &DAC_Silent_ISR);
  audioPause();
  EXPECT_EQ(installed(), &DAC_ISR);
  EXPECT_EQ(audioRing.iPlayPtr, 40u) << "resume keeps the position";
  audioPause();
  audioStart();
  EXPECT_EQ(installed(), &DAC_ISR);
  EXPECT_EQ(audioRing.iPlayPtr, 0u) << "a start after a pause plays from slot 0";
  audioStop();
  EXPECT_EQ(installed(), &DAC_Silent_ISR);
  EXPECT_EQ(rig::console().substr(before),
            "[audioStart]\r\n[audioPause]\r\n[audioResume]\r\n[audioPause]\r\n[audioStart]\r\n"
            "[audioStop]\r\n");
}

TEST_F(OutputState, PauseFromSilenceResumes) {
  setVector(VICVectAddr3, DAC_Silent_ISR);
  audioPause();
  EXPECT_EQ(installed(), &DAC_ISR);
  EXPECT_EQ(rig::console(), "[audioResume]\r\n");
}

TEST_F(OutputState, FrequencyTouchesNoRegister) {
  rig::Trace trace;
  for (uint32_t f : {44100u, 8000u, 0u}) {
    audioFrequency(f);
    EXPECT_EQ(iPlayFrequency, f);
  }
  EXPECT_TRUE(trace.log().empty());
}

}  // namespace
