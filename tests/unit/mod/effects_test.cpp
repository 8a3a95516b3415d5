// The effects at the row tick and on the effect ticks, by their examples.
#include "tests/unit/mod/fixture.h"

namespace {

using modtest::put;
using modtest::ticks;

// Plays row 0 of a one-pattern module whose channel 0 cells the case gives.
class Effects : public ::testing::Test {
 protected:
  // The sample is 8000 bytes long and loops over its whole length, so notes keep playing through
  // the ticks and sample offsets have room to land inside it.
  modgen::Module m = modtest::oneNote(modgen::square(8000, 16));
  fw::ChannelState& ch = fw::Channel[0];
};

TEST_F(Effects, TonePortamentoReachesItsTargetExactly) {
  // The period falls by 8 a tick: 420, 412, 404. The next step would give 396, past the target, so
  // it stops at 400 and stays there.
  put(m, 0, 0, 428, 1);
  put(m, 1, 0, 400, 0, 3, 8);
  modtest::load(m);
  modtest::toFirstRow();
  ticks(6);  // row 1: the target is set, the note does not restart
  EXPECT_EQ(ch.iPortaTarget, 400);
  std::vector<int32_t> seen;
  for (int i = 0; i < 5; ++i) {
    ticks(1);
    seen.push_back(ch.iPeriod);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{420, 412, 404, 400, 400}));
}

TEST_F(Effects, SlidesRememberTheirSpeedAndStopAtTheLimits) {
  const struct {
    int period, effect, param, earlier;
    // The expected period after each effect tick. 120 - 10 is held at 113 and 850 + 10 at 856. In
    // the last case parameter 0 takes up the 3 that row 0 left behind.
    std::vector<int32_t> periods;
  } cases[] = {
      {120, 1, 10, 0, {113, 113}},
      {850, 2, 10, 0, {856, 856}},
      {428, 1, 0, 3, {425, 422, 419}},  // 100 after 103
  };
  for (const auto& c : cases) {
    modgen::Module mm = m;
    put(mm, 0, 0, c.period, 1, c.earlier ? 1 : c.effect, c.earlier ? c.earlier : c.param);
    if (c.earlier) put(mm, 1, 0, 0, 0, c.effect, c.param);
    modtest::load(mm);
    modtest::toFirstRow();
    // At speed 6 this runs the five effect ticks of row 0 and the row tick of row 1.
    if (c.earlier) ticks(6);
    // Row 0 has already slid the period in the remembered case, from 428 to 413, so the start
    // value is put back.
    ch.iPeriod = c.period;
    for (size_t i = 0; i < c.periods.size(); ++i) {
      ticks(1);
      EXPECT_EQ(ch.iPeriod, c.periods[i]) << c.period << " tick " << i;
    }
  }
}

TEST_F(Effects, VibratoPositionsAndDepth) {
  put(m, 0, 0, 428, 1, 4, 0x48);
  modtest::load(m);
  modtest::toFirstRow();
  EXPECT_EQ(ch.iVibratoPos, 0);
  ticks(1);  // position 0: no swing
  EXPECT_EQ(ch.iVibratoPos, 4);
  // The steps of periods 422 and 434 at 44,100 Hz: 3,579,545.25 / (p x 44,100) in 16.16.
  ticks(1);  // position 4: 97 x 8 / 128 = 6 below
  EXPECT_EQ(ch.iStepFrac, 12605u);
  // The swing goes into the step only; the period itself must stay, or each tick would add to the
  // last.
  EXPECT_EQ(ch.iPeriod, 428);
  ch.iVibratoPos = 36;
  ticks(1);  // position 36: 6 above
  EXPECT_EQ(ch.iStepFrac, 12256u);
  // The position wraps by 64 only once it is above 64: 62 + 2 stays 64, while 62 + 3 and 64 + 1
  // both become 1.
  const struct {
    uint8_t pos, speed, next;
  } steps[] = {{62, 2, 64}, {62, 3, 1}, {64, 1, 65 - 64}};
  for (const auto& s : steps) {
    ch.iEffect = 4;
    ch.iVibrato = static_cast<uint8_t>(s.speed << 4);
    ch.iVibratoPos = s.pos;
    fw::DoEffects();
    EXPECT_EQ(ch.iVibratoPos, s.next) << int(s.pos) << "+" << int(s.speed);
  }
}

TEST_F(Effects, TremoloSwingsTheSlotVolumesOnly) {
  put(m, 0, 0, 428, 1, 0xC, 40);
  put(m, 1, 0, 0, 0, 7, 0x44);
  modtest::load(m);
  modtest::toFirstRow();
  ticks(6);
  // Set after the row tick, so the next effect tick reads a position with a known swing.
  ch.iTremoloPos = 4;
  ticks(1);
  EXPECT_EQ(ch.iVolLeft, 34);  // 97 x 4 / 64 = 6 below 40, panning 0
  EXPECT_EQ(ch.iVolume, 40);
}

TEST_F(Effects, RowTickEffects) {
  const struct {
    int effect, param;
    uint8_t volume;
    int16_t pan;
    // The sample offset counts in units of 256 bytes: 0x10 gives 4096. An offset past the end
    // leaves the position at 8000 and the note stopped, although the sample loops.
    uint32_t pos;
    bool playing;
  } cases[] = {
      {0, 0x55, 64, 0, 0, true},      // effect 0 with a parameter: nothing
      {0xC, 0x20, 32, 0, 0, true},
      {0xC, 0xFF, 64, 0, 0, true},
      {0x8, 0x40, 64, 0x40, 0, true},
      {0xE, 0x84, 64, 32, 0, true},
      {0xE, 0xA5, 64, 0, 0, true},
      {0xE, 0xB5, 59, 0, 0, true},
      {0x9, 0x10, 64, 0, 4096, true},
      {0x9, 0x20, 64, 0, 8000, false},  // 8,192 is past the 8,000 bytes
  };
  for (const auto& c : cases) {
    modgen::Module mm = m;
    put(mm, 0, 0, 428, 1, c.effect, c.param);
    modtest::load(mm);
    modtest::toFirstRow();
    EXPECT_EQ(ch.iVolume, c.volume) << c.effect << "/" << c.param;
    EXPECT_EQ(ch.iPan, c.pan) << c.effect << "/" << c.param;
    EXPECT_EQ(ch.iPos, c.pos) << c.effect << "/" << c.param;
    EXPECT_EQ(modtest::playing(0), c.playing) << c.effect << "/" << c.param;
  }
}

TEST_F(Effects, SpeedTempoAndVolumeSlide) {
  const struct {
    int param;
    uint8_t speed;
    uint32_t frames;
  } cases[] = {{0x20, 32, 882}, {0x21, 6, 3340}, {0x7D, 6, 882}, {0x00, 6, 882}, {0x01, 1, 882}};
  for (const auto& c : cases) {
    modgen::Module mm = m;
    put(mm, 0, 0, 428, 1, 0xF, c.param);
    modtest::load(mm);
    modtest::toFirstRow();
    EXPECT_EQ(fw::iTempoPeriod, c.speed) << c.param;
    EXPECT_EQ(fw::iFramePeriod, c.frames) << c.param;
  }
  const struct {
    uint8_t x;
    uint8_t from, to;
  } slides[] = {{0x31, 40, 42}, {0x04, 40, 36}, {0x00, 40, 40}, {0xF0, 60, 64}, {0x0F, 5, 0}};
  for (const auto& s : slides) {
    fw::ChannelState c{};
    c.iVolume = s.from;
    fw::DoVolumeSlide(c, s.x);
    EXPECT_EQ(c.iVolume, s.to) << int(s.x);
  }
}

TEST_F(Effects, NoteCutRetriggerAndWaveforms) {
  const struct {
    int param;
    int cutTick;  // effect tick at which playing ends, 0 for never
  } cuts[] = {{0xC0, 0}, {0xC3, 3}, {0xC7, 0}};
  for (const auto& c : cuts) {
    modgen::Module mm = m;
    put(mm, 0, 0, 428, 1, 0xE, c.param);
    modtest::load(mm);
    modtest::toFirstRow();
    int cutAt = 0;
    // A row at speed 6 has five effect ticks, so EC7 never comes due; EC0 does not cut either.
    for (int t = 1; t <= 5; ++t) {
      ticks(1);
      if (!modtest::playing(0) && cutAt == 0) cutAt = t;
    }
    EXPECT_EQ(cutAt, c.cutTick) << c.param;
    if (c.cutTick != 0) {
      EXPECT_EQ(ch.iVolume, 0);
      EXPECT_EQ(ch.iVolLeft, 0) << "a cut silences the slot volumes too";
    }
  }
  put(m, 0, 0, 428, 1, 0xC, 10);
  // E92 retriggers on every second effect tick. Row 0 lowered the volume to 10, so a return to 64
  // shows that the sample was selected again.
  put(m, 1, 0, 0, 0, 0xE, 0x92);
  modtest::load(m);
  modtest::toFirstRow();
  ticks(6);
  const uint32_t pos = ch.iPos;
  ticks(2);
  EXPECT_EQ(ch.iVolume, 64) << "the retrigger reselects the sample with its default volume";
  EXPECT_EQ(ch.iPos, pos) << "and the position carries on";
  ch.iWaveControl = 0;
  // The vibrato waveform goes into the low nibble and the tremolo waveform into the high one;
  // neither may disturb the other.
  fw::StartEffect(ch, 14, 0x45);
  fw::StartEffect(ch, 14, 0x76);
  EXPECT_EQ(ch.iWaveControl, 0x65);
  fw::StartEffect(ch, 14, 0x5A);
  // The nibble is stored as it stands, not as a signed value.
  EXPECT_EQ(ch.iFinetune, 10);
}

}  // namespace
