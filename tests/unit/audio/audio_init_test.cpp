// audioInit's sequence and frame alignment on the fake port, and the output
// state switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "firmware/app/board.h"
#include "firmware/audio/audio.h"
#include "firmware/chip/lpc2103.h"
#include "tests/unit/audio/support/fake_console.h"
#include "tests/unit/audio/support/fake_dac.h"
#include "tests/unit/audio/support/fake_port.h"

namespace {

using namespace fw;
using namespace fw::chip;

constexpr uint32_t GPIO_INIT_PINSEL0 = 0x0A0A0085;
constexpr uint32_t GPIO_INIT_PINSEL1 = 0x2A300000;
constexpr uint32_t GPIO_INIT_DIR = 0x81C40024;
constexpr uint32_t NEVER = ~0u;

// The board's divider as the alignment sees it: the frame reference flips
// once the system clock has been toggled `edgesToFlip` times by hand.
class AudioInit : public ::testing::Test {
 protected:
  void boot(uint32_t edgesToFlip, bool logging = true) {
    fake::Port& p = fake::reset();
    fake::resetConsole();
    toggles = alignReads = togglesAfterZero = 0;
    tcZeroedAt = NEVER;
    p.reg(PINSEL0) = GPIO_INIT_PINSEL0;
    p.reg(PINSEL1) = GPIO_INIT_PINSEL1;
    p.reg(FIODIR) = GPIO_INIT_DIR;
    p.reg(SSPSR) = SSPSR_TFE;
    p.pins() = board::LED_A.mask() | board::LED_B.mask() | board::DAC_LATCH.mask();
    dac = &fake::attachDacControlPort();
    p.onRead[FIOPIN.addr] = [this, edgesToFlip]() {
      // The reference can move between the alignment's first look and its
      // first test, before any edge: count its reads with the clock stopped.
      if (aligning()) ++alignReads;
      uint32_t v = fake::port().pins() & ~board::FRAME_REF.mask();
      if (edgesToFlip != NEVER && toggles >= edgesToFlip && alignReads >= 2)
        v |= board::FRAME_REF.mask();
      return v;
    };
    p.onWrite[FIOPIN.addr] = [this](uint32_t v) {
      if ((v ^ fake::port().pins()) & board::DAC_SYSCLK.mask()) {
        if (++toggles == 1)
          atFirstEdge = {fake::port().reg(PINSEL1), fake::port().reg(FIODIR),
                         fake::port().reg(TIMER3.TCR)};
        if (tcZeroedAt != NEVER) ++togglesAfterZero;
      }
      fake::port().pins() = v;
    };
    p.onWrite[TIMER2.TC.addr] = [this](uint32_t v) {
      fake::port().reg(TIMER2.TC) = v;
      if (v == 0 && aligning()) tcZeroedAt = toggles;
    };
    p.onWrite[TIMER3.TCR.addr] = [this](uint32_t v) {
      fake::port().reg(TIMER3.TCR) = v;
      systemClockStopped = v == 2;
    };
    p.logging = logging;
    audioInit();
  }
  // The alignment runs with the system clock stopped after the three words.
  bool aligning() const { return systemClockStopped && dac->received.size() == 3; }
  // Index in the log of the first write of value to addr.
  size_t firstWrite(uint32_t addr, uint32_t value) const {
    const auto& log = fake::port().log;
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].write && log[i].addr == addr && log[i].value == value) return i;
    return log.size();
  }

  struct Snapshot {
    uint32_t pinsel1, fiodir, t3tcr;
  };
  Snapshot atFirstEdge{};
  fake::DacControlPort* dac = nullptr;
  bool systemClockStopped = false;
  uint32_t toggles = 0;
  uint32_t alignReads = 0;
  uint32_t togglesAfterZero = 0;
  uint32_t tcZeroedAt = NEVER;
};

struct RegCase {
  Reg32 reg;
  uint32_t value;
};

TEST_F(AudioInit, LeavesClocksPortAndInterruptSetUp) {
  boot(5);
  const RegCase expected[] = {
      {TIMER3.PR, 0},      {TIMER3.MCR, 0x400},  {TIMER3.EMR, 0xC08},   {TIMER3.PWMCON, 0},
      {TIMER3.MR3, 2},     {TIMER3.TCR, 1},      {TIMER2.CTCR, 7},      {TIMER2.PR, 0},
      {TIMER2.MCR, 0x400}, {TIMER2.CCR, 0xC0},   {TIMER2.EMR, 0xC2},    {TIMER2.PWMCON, 2},
      {TIMER2.MR3, 63},    {TIMER2.MR1, 32},     {TIMER2.TCR, 1},       {S0SPCR, 0x84},
      {S0SPINT, 1},        {VICVectCntl3, 0x2A}, {VICIntEnable, 0x400},
      {PINSEL0, (GPIO_INIT_PINSEL0 & 0xFFFF30FF) | 0x4500},
      {PINSEL1, GPIO_INIT_PINSEL1},
      {FIODIR, GPIO_INIT_DIR | 0x81C00020},
  };
  for (const RegCase& c : expected)
    EXPECT_EQ(fake::port().reg(c.reg), c.value) << "register " << std::hex << c.reg.addr;
  EXPECT_EQ(fake::port().vectors[VICVectAddr3.addr], &DAC_Silent_ISR);
  const uint32_t pins = fake::port().pins();
  const uint32_t high = board::HOLD_HIGH.mask() | board::DAC_LATCH.mask() | board::DAC_ENABLE.mask();
  EXPECT_EQ(pins & high, high);
  EXPECT_EQ(pins & (board::MISO0.mask() | board::HOLD_LOW.mask()), 0u);
  EXPECT_EQ(iPlayPtr, 0u);
  EXPECT_EQ(fake::console().raw, "");
}

TEST_F(AudioInit, WritesTheDacRegistersForTheVolume) {
  for (uint8_t volume : {0, 25, 63}) {
    masterVolume = volume;
    boot(1);
    EXPECT_EQ(dac->received, (std::vector<uint16_t>{static_cast<uint16_t>(0x0100 + volume),
                                                    static_cast<uint16_t>(0x0200 + volume), 0x0305}))
        << "volume " << int(volume);
  }
  masterVolume = 25;
}

TEST_F(AudioInit, StartsTheClocksBeforeEnablingTheDacAndAlignsLast) {
  boot(3);
  const size_t t2Run = firstWrite(TIMER2.TCR.addr, 1);
  const size_t t3Run = firstWrite(TIMER3.TCR.addr, 1);
  const size_t enable = firstWrite(FIOSET.addr, board::DAC_ENABLE.mask());
  const size_t firstWord = firstWrite(SSPDR.addr, 0x0119);
  const size_t sysclkStop = firstWrite(TIMER3.TCR.addr, 2);
  const size_t slave = firstWrite(S0SPCR.addr, 0x84);
  const size_t vector = firstWrite(VICVectCntl3.addr, 0x2A);
  EXPECT_LT(vector, slave);
  EXPECT_LT(slave, t2Run);
  EXPECT_LT(t2Run, t3Run);
  EXPECT_LT(t3Run, enable);
  EXPECT_LT(enable, firstWord);
  // The first TIMER3 stop is the reset in step 2; the alignment's comes after the words.
  const auto& log = fake::port().log;
  size_t alignStop = log.size();
  for (size_t i = firstWord; i < log.size(); ++i)
    if (log[i].write && log[i].addr == TIMER3.TCR.addr && log[i].value == 2) alignStop = i;
  EXPECT_LT(sysclkStop, t2Run);
  EXPECT_LT(firstWord, alignStop);
  // The last write of all restarts the system clock with SPI0 on its pins.
  size_t lastWrite = 0;
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i].write) lastWrite = i;
  EXPECT_EQ(log[lastWrite].addr, TIMER3.TCR.addr);
  EXPECT_EQ(log[lastWrite].value, 1u);
}

TEST_F(AudioInit, AlignmentZeroesTimer2OnTheFirstReferenceEdge) {
  for (uint32_t edges : {0u, 1u, 2u, 63u, 1000u}) {
    boot(edges);
    EXPECT_EQ(tcZeroedAt, edges);
    EXPECT_EQ(togglesAfterZero, 0u) << edges;
    EXPECT_EQ(fake::console().raw, "") << edges;
    EXPECT_EQ(fake::port().reg(PINSEL1), GPIO_INIT_PINSEL1) << edges;
    EXPECT_EQ(fake::port().reg(FIODIR), GPIO_INIT_DIR | 0x81C00020) << edges;
  }
}

TEST_F(AudioInit, AlignmentRunsWithTheSystemClockStoppedAndItsPinsFreed) {
  boot(7);
  EXPECT_EQ(toggles, 7u);
  EXPECT_EQ(atFirstEdge.pinsel1, GPIO_INIT_PINSEL1 & 0xC3FFFFFF);
  EXPECT_EQ(atFirstEdge.fiodir & (board::DAC_SYSCLK.mask() | board::FRAME_REF.mask()),
            board::DAC_SYSCLK.mask());
  EXPECT_EQ(atFirstEdge.t3tcr, 2u);
}

TEST_F(AudioInit, StuckFrameReferenceWarnsAndStartUpGoesOn) {
  boot(NEVER, false);
  EXPECT_EQ(toggles, 0xFFFFFFu);
  EXPECT_EQ(tcZeroedAt, NEVER);
  EXPECT_EQ(fake::console().raw, "DAC SYNC NOT ACQUIRED\r\n");
  EXPECT_EQ(fake::console().printed, "");
  EXPECT_EQ(fake::port().reg(PINSEL1), GPIO_INIT_PINSEL1);
  EXPECT_EQ(fake::port().reg(PINSEL0), (GPIO_INIT_PINSEL0 & 0xFFFF30FF) | 0x4500);
  EXPECT_EQ(fake::port().reg(TIMER3.TCR), 1u);
}

class OutputState : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    fake::resetConsole();
    audioStop();
    fake::resetConsole();
  }
  Isr installed() { return fake::port().vectors[VICVectAddr3.addr]; }
};

TEST_F(OutputState, StartStopAndPauseSwapTheHandler) {
  iPlayPtr = 40;
  audioStart();
  EXPECT_EQ(installed(), &DAC_ISR);
  EXPECT_EQ(iPlayPtr, 0u);
  iPlayPtr = 40;
  audioPause();
  EXPECT_EQ(installed(), &DAC_Silent_ISR);
  audioPause();
  EXPECT_EQ(installed(), &DAC_ISR);
  EXPECT_EQ(iPlayPtr, 40u) << "resume keeps the position";
  audioPause();
  audioStart();
  EXPECT_EQ(installed(), &DAC_ISR);
  EXPECT_EQ(iPlayPtr, 0u) << "a start after a pause plays from slot 0";
  audioStop();
  EXPECT_EQ(installed(), &DAC_Silent_ISR);
  EXPECT_EQ(fake::console().printed,
            "[audioStart]\n[audioPause]\n[audioResume]\n[audioPause]\n[audioStart]\n[audioStop]\n");
}

TEST_F(OutputState, PauseFromSilenceResumes) {
  audioPause();
  EXPECT_EQ(installed(), &DAC_ISR);
  EXPECT_EQ(fake::console().printed, "[audioResume]\n");
}

TEST_F(OutputState, FrequencyTouchesNoRegister) {
  fake::port().logging = true;
  for (uint32_t f : {44100u, 8000u, 0u}) {
    audioFrequency(f);
    EXPECT_EQ(iPlayFrequency, f);
  }
  EXPECT_TRUE(fake::port().log.empty());
}

}  // namespace
