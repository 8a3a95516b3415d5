// Pitch, tempo, volume and panning arithmetic of the channel operations.
#include "firmware/mod/tracker.h"
#include "tests/unit/mod/fixture.h"

namespace {

using fw::ChannelState;

struct PeriodCase {
  int32_t period;
  uint8_t finetune;
  uint32_t step;
  uint32_t frac;
};

TEST(SetPeriod, StepsAt44100) {
  fw::iPlayFrequency = 44100;
  const PeriodCase cases[] = {
      {428, 0, 0, 12428}, {113, 0, 0, 47075}, {856, 0, 0, 6214}, {56, 0, 1, 29454},
      // finetune 1 turns 428 into 424; the high bits of a finetune byte are ignored
      {428, 1, 0, 5319480 / 424}, {428, 0x11, 0, 5319480 / 424},
      // finetunes 8..15 tune down: 428 becomes 453 and 431
      {428, 8, 0, 5319480 / 453}, {428, 15, 0, 5319480 / 431},
      // a finetuned period below 1 plays as 1: the highest pitch, never a division by 0
      {1, 1, 81, (5319480 / 1) & 0xFFFF}, {-20, 0, 81, 5319480 & 0xFFFF},
  };
  for (const PeriodCase& c : cases) {
    ChannelState ch{};
    ch.iFinetune = c.finetune;
    ch.iPosFrac = 999;
    ch.iPeriod = 77;
    SetPeriod(ch, c.period);
    EXPECT_EQ(ch.iStep, c.step) << c.period << "/" << int(c.finetune);
    EXPECT_EQ(ch.iStepFrac, c.frac) << c.period << "/" << int(c.finetune);
    EXPECT_EQ(ch.iPosFrac, 0u);
    EXPECT_EQ(ch.iPeriod, 77) << "SetPeriod does not store the period";
    EXPECT_EQ(ch.flags & fw::kChannelPlaying, 0) << "only a note start sets playing";
  }
}

// The step in whole numbers against the reference tables' double-precision
// formula, for every period a vibrato can reach (the 12-bit periods and a
// swing beyond them) under every finetune: one wrong rounding would detune a note.
TEST(SetPeriod, WholeNumbersMatchTheDoubleFormulaForEveryPeriod) {
  fw::iPlayFrequency = 44100;
  const double rate = 44100.0;
  const int64_t t = static_cast<int64_t>(234589077504.0 / rate);
  uint32_t mismatches = 0;
  for (uint8_t finetune = 0; finetune < 16; ++finetune) {
    for (int32_t period = -8; period <= 4200; ++period) {
      int32_t a = (period * 8363) / static_cast<int32_t>(fw::FinetuneTable[finetune]);
      if (a < 1) a = 1;
      const uint32_t step = static_cast<uint32_t>((458181792.0 / rate) / a) >> 7;
      const uint32_t frac = static_cast<uint32_t>(t / a) & 0xFFFF;
      ChannelState ch{};
      ch.iFinetune = finetune;
      SetPeriod(ch, period);
      if (ch.iStep != step || ch.iStepFrac != frac) {
        if (++mismatches < 5) ADD_FAILURE() << "period " << period << " finetune " << int(finetune);
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

// The tracker effects' step at the PAL clock, 3,546,895 Hz, for periods the
// tables already tuned: the same check against the double formula, and the
// finetune no longer divides.
TEST(SetPeriod, PalWholeNumbersMatchTheDoubleFormulaForEveryPeriod) {
  fw::iPlayFrequency = 44100;
  fw::SetTrackerEffects(true);
  const double rate = 44100.0;
  const int64_t t = static_cast<int64_t>(3546895.0 * 65536.0 / rate);
  uint32_t mismatches = 0;
  for (int32_t period = -8; period <= 4200; ++period) {
    const int32_t a = period < 1 ? 1 : period;
    const uint32_t step = static_cast<uint32_t>((3546895.0 * 128.0 / rate) / a) >> 7;
    const uint32_t frac = static_cast<uint32_t>(t / a) & 0xFFFF;
    for (uint8_t finetune : {0, 1, 15}) {
      ChannelState ch{};
      ch.iFinetune = finetune;
      SetPeriod(ch, period);
      if (ch.iStep != step || ch.iStepFrac != frac) {
        if (++mismatches < 5)
          ADD_FAILURE() << "period " << period << " finetune " << int(finetune) << ": " << ch.iStep << "/" << ch.iStepFrac << " wanted " << step << "/" << frac;
      }
    }
  }
  ChannelState ch{};
  SetPeriod(ch, 428);
  fw::SetTrackerEffects(false);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(ch.iStepFrac, 12315u) << "3,546,895 / (428 x 44,100) in 16.16";
}

TEST(SetPeriodCheckLimits, LimitsAndZero) {
  fw::iPlayFrequency = 44100;
  const struct {
    int32_t in, stored;
  } cases[] = {{112, 113}, {113, 113}, {857, 856}, {-5, 113}, {500, 500}};
  for (const auto& c : cases) {
    ChannelState ch{};
    SetPeriodCheckLimits(ch, c.in);
    EXPECT_EQ(ch.iPeriod, c.stored) << c.in;
  }
  ChannelState ch{};
  ch.iPeriod = 300;
  ch.iStepFrac = 1234;
  ch.iPosFrac = 55;
  SetPeriodCheckLimits(ch, 0);
  EXPECT_EQ(ch.iPeriod, 300);
  EXPECT_EQ(ch.iStepFrac, 1234u);
  EXPECT_EQ(ch.iPosFrac, 55u);
}

TEST(SetBPM, FramesPerTick) {
  fw::iPlayFrequency = 44100;
  const struct {
    uint32_t bpm, frames;
  } cases[] = {{125, 882}, {100, 1102}, {33, 3340}, {255, 432}};
  for (const auto& c : cases) {
    fw::iFrameCounter = 1;
    fw::SetBPM(c.bpm);
    EXPECT_EQ(fw::iFramePeriod, c.frames) << c.bpm;
    EXPECT_EQ(fw::iFrameCounter, c.frames) << c.bpm;
  }
}

TEST(SetVolume, PanningAndLimits) {
  const struct {
    int16_t pan;
    int32_t volume;
    uint8_t stored;
    int32_t left, right;
  } cases[] = {
      {64, 64, 64, 32, 32}, {0, 64, 64, 64, 0},     {128, 64, 64, 0, 64}, {164, 64, 64, 64, -64},
      {200, 64, 64, 7, 9},  {64, 100, 64, 32, 32},  {64, -3, 0, 0, 0},    {32, 40, 40, 30, 10},
      {0, 255, 64, 64, 0},
  };
  for (const auto& c : cases) {
    ChannelState ch{};
    ch.iPan = c.pan;
    ch.iVolLeft = 7;
    ch.iVolRight = 9;
    SetVolume(ch, c.volume);
    EXPECT_EQ(ch.iVolume, c.stored) << c.pan << " " << c.volume;
    EXPECT_EQ(ch.iVolLeft, c.left) << c.pan << " " << c.volume;
    EXPECT_EQ(ch.iVolRight, c.right) << c.pan << " " << c.volume;
  }
}

TEST(Hex2Dec, DigitsReadAsDecimal) {
  const struct {
    uint8_t in, out;
  } cases[] = {{0x25, 25}, {0x1F, 25}, {0xFF, 165}, {0x00, 0}, {0x32, 32}, {0x70, 70}};
  for (const auto& c : cases) EXPECT_EQ(fw::Hex2Dec(c.in), c.out) << int(c.in);
}

}  // namespace
