// The full mix: every channel in the sent slot at point x volume whatever its
// panning, a toggle that rederives all four channels for the next pass, and
// the volume effects acting on the full-mix volume.
#include "tests/unit/mod/fixture.h"

namespace {

using modtest::put;
using modtest::ring;
using modtest::ticks;

using Slots = std::pair<int16_t, int16_t>;  // a frame's even and odd slot

class FullMix : public ::testing::Test {
 protected:
  void TearDown() override { fw::SetFullMix(false); }
  // Channels 0..3 each holding one point for ever, with a panning and a volume.
  void hold(const int8_t (&points)[4], const int16_t (&pans)[4], const int32_t (&volumes)[4]) {
    modtest::load(modtest::oneNote());
    fw::iFramePeriod = 882;
    fw::iFrameCounter = 882;
    for (int c = 0; c < 4; ++c) {
      data[c] = static_cast<uint8_t>(points[c]);
      fw::ChannelState& ch = fw::Channel[c];
      ch.pData = &data[c];
      ch.iEnd = 1;
      ch.iPos = 0;
      ch.iStep = 0;
      ch.iStepFrac = 0;
      ch.flags = fw::kChannelPlaying;
      ch.iPan = pans[c];
      fw::SetVolume(ch, volumes[c]);
    }
  }
  // One 128-frame pass from the ring's start; its first frame's two slots.
  Slots pass() {
    audioRing.iMixPtr = 0;
    audioRing.iPlayPtr = 256;
    EXPECT_EQ(fw::doMix(), 128u);
    EXPECT_EQ(ring[254], ring[0]);
    return {static_cast<int16_t>(ring[0]), static_cast<int16_t>(ring[1])};
  }
  uint8_t data[4] = {};
};

TEST_F(FullMix, EveryChannelFeedsTheSentSlotAtPointTimesVolume) {
  const struct {
    int8_t points[4];
    int16_t pans[4];
    int32_t volumes[4];
    int16_t even;
  } cases[] = {
      {{-128, -128, -128, -128}, {0, 128, 128, 0}, {64, 64, 64, 64}, -32768},
      {{127, 127, 127, 127}, {0, 64, 164, 200}, {64, 64, 64, 64}, 32512},
      // The panned mix's /32 would truncate every one of these to 0.
      {{-1, -1, 1, 3}, {0, 128, 128, 0}, {1, 1, 1, 5}, 14},
      {{100, -50, 7, 0}, {128, 32, 164, 0}, {70, -3, 9, 64}, 6400 + 0 + 63},
  };
  fw::SetFullMix(true);
  for (const auto& c : cases) {
    hold(c.points, c.pans, c.volumes);
    const auto [even, odd] = pass();
    EXPECT_EQ(even, c.even) << c.points[0] << " " << c.pans[1];
    EXPECT_EQ(odd, 0);
  }
}

TEST_F(FullMix, ToggleRederivesAllFourChannelsForTheNextPass) {
  hold({10, 20, 30, 40}, {0, 128, 128, 0}, {10, 20, 30, 40});
  const Slots panned = {10 * 10 / 32 + 40 * 40 / 32, 20 * 20 / 32 + 30 * 30 / 32};
  EXPECT_EQ(pass(), panned);
  fw::SetFullMix(true);
  EXPECT_EQ(pass(), (Slots{100 + 400 + 900 + 1600, 0}));
  const int32_t fullLeft[] = {320, 640, 960, 1280};  // volume x 32, all in the sent slot
  for (uint32_t c = 0; c < fw::kNumChannels; ++c) {
    EXPECT_EQ(fw::Channel[c].iVolLeft, fullLeft[c]) << c;
    EXPECT_EQ(fw::Channel[c].iVolRight, 0) << c;
  }
  fw::SetFullMix(false);
  EXPECT_EQ(pass(), panned);
  // A panning out of range keeps its slot volumes only within the panned mix.
  fw::Channel[3].iPan = 200;
  fw::SetFullMix(true);
  EXPECT_EQ(fw::Channel[3].iVolLeft, 1280);
  fw::SetFullMix(false);
  EXPECT_EQ(pass(), (Slots{10 * 10 / 32, 20 * 20 / 32 + 30 * 30 / 32}));
}

TEST_F(FullMix, VolumeEffectsActOnTheFullMixVolume) {
  // Row 0 sets volume 40 in channel 0; row 1's effect acts, then one effect tick.
  const struct {
    int effect, param;
    int32_t volLeft;
    uint8_t volume;
  } cases[] = {
      {0xC, 70, 64 * 32, 64},       // set volume, limited
      {0xE, 0xB3, 37 * 32, 37},     // fine volume down
      {0xA, 0x04, 36 * 32, 36},     // volume slide on the effect tick
      {0x7, 0x44, (40 - 6) * 32, 40},  // tremolo at position 4: 97 x 4 / 64 below
      {0x8, 0x80, 40 * 32, 40},     // panned right, still in the sent slot
      {0x8, 0xFF, 40 * 32, 40},     // a panning out of range as well
  };
  fw::SetFullMix(true);
  for (const auto& c : cases) {
    modgen::Module m = modtest::oneNote(modgen::square(8000, 16));
    put(m, 0, 0, 428, 1, 0xC, 40);
    put(m, 1, 0, 0, 0, c.effect, c.param);
    modtest::load(m);
    modtest::toFirstRow();
    ticks(6);
    fw::Channel[0].iTremoloPos = 4;
    ticks(1);
    EXPECT_EQ(fw::Channel[0].iVolLeft, c.volLeft) << c.effect << "/" << c.param;
    EXPECT_EQ(fw::Channel[0].iVolRight, 0) << c.effect << "/" << c.param;
    EXPECT_EQ(fw::Channel[0].iVolume, c.volume) << c.effect << "/" << c.param;
  }
}

}  // namespace
