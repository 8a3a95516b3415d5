// The mixer's room, threshold, tick, store/add, wrap, loop and end rules, on
// hand-made channels over the 512-halfword ring.
#include "tests/unit/mod/fixture.h"

namespace {

using modtest::ring;

// The value initMixer leaves in every halfword of the ring.
constexpr uint16_t kFill = 31;

class Mixer : public ::testing::Test {
 protected:
  void SetUp() override {
    modtest::load(modtest::oneNote());
    // A full period stays ahead of the next tick, so tests that mix 128 frames a pass never reach
    // one and the sequencer leaves their hand-set channels alone.
    fw::iFramePeriod = 882;
    fw::iFrameCounter = 882;
  }
  // Sets channel c playing data from position 0 at step whole.frac with both volumes.
  fw::ChannelState& voice(int c, std::vector<uint8_t>& data, uint32_t step, uint32_t frac, int32_t vol) {
    fw::ChannelState& ch = fw::Channel[c];
    ch.pData = data.data();
    ch.iEnd = static_cast<uint32_t>(data.size());
    ch.iLoopStart = 0;
    ch.iPos = 0;
    ch.iPosFrac = 0;
    ch.iStep = step;
    ch.iStepFrac = frac;
    ch.iVolLeft = vol;
    ch.iVolRight = vol;
    // Assigning drops every other flag, so a test that wants a loop adds kChannelLooping after
    // this call.
    ch.flags = fw::kChannelPlaying;
    return ch;
  }
  // Mixes with the ring read up to p, the mixer at m.
  uint32_t mixAt(uint32_t m, uint32_t p) {
    // Both indexes count halfwords, two to a frame: m = 0 and p = 256 leave 128 frames of room.
    // Equal indexes mean no room, not an empty ring.
    audioRing.iMixPtr = m;
    audioRing.iPlayPtr = p;
    return fw::doMix();
  }
  // Slot 2 x frame carries the iVolLeft product and the slot after it iVolRight's; the cast brings
  // back the sign the unsigned ring hides.
  int16_t even(uint32_t frame) const { return static_cast<int16_t>(ring[2 * frame]); }
  int16_t odd(uint32_t frame) const { return static_cast<int16_t>(ring[2 * frame + 1]); }
};

TEST_F(Mixer, InitFillsTheRingAndResetsTheChannels) {
  fw::Channel[2].flags = 0xFF;
  fw::Channel[2].iParam = 9;
  fw::initMixer();
  for (uint16_t v : ring) ASSERT_EQ(v, kFill);
  EXPECT_EQ(audioRing.iPlayPtr, 0u);
  EXPECT_EQ(audioRing.iMixPtr, 0u);
  // Only the low five flag bits are cleared: 0xFF becomes 0xE0. iParam is left as it was.
  EXPECT_EQ(fw::Channel[2].flags, 0xE0);
  EXPECT_EQ(fw::Channel[2].iParam, 9);
  EXPECT_EQ(fw::Channel[2].iVolLeft, 64);
  EXPECT_EQ(fw::Channel[2].iPan, 64);
}

TEST_F(Mixer, RoomThresholdAndTickBoundary) {
  const struct {
    uint32_t m, p, counter;
    uint32_t frames, nextMix, nextCounter;
    bool tick;
  } cases[] = {
      {0, 0, 882, 0, 0, 882, false},      // equal indexes: full
      {0, 200, 882, 0, 0, 882, false},    // 100 frames: below half the ring
      {0, 256, 882, 128, 256, 754, false},
      {500, 100, 882, 6, 0, 876, false},  // cut at the ring's end, mixed although small
      {0, 400, 5, 5, 10, 882, true},
      {0, 400, 300, 200, 400, 100, false},
      {384, 100, 882, 64, 0, 818, false},  // no channel: fill values, index wraps
      {100, 0, 882, 206, 512 % 512, 676, false},
  };
  for (const auto& c : cases) {
    fw::iFrameCounter = c.counter;
    const uint8_t tempoCount = fw::iTempoCount;
    EXPECT_EQ(mixAt(c.m, c.p), c.frames) << c.m << "/" << c.p;
    // A pass that mixes nothing must leave the index where it was.
    EXPECT_EQ(audioRing.iMixPtr, c.frames ? c.nextMix : c.m) << c.m << "/" << c.p;
    EXPECT_EQ(fw::iFrameCounter, c.nextCounter) << c.m << "/" << c.p;
    // A changed iTempoCount is the sign that the sequencer's tick ran.
    EXPECT_EQ(fw::iTempoCount != tempoCount, c.tick) << c.m << "/" << c.p;
  }
}

TEST_F(Mixer, OneShotEndsAndTheStoringChannelZeroesTheRest) {
  std::vector<uint8_t> data = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
  for (bool other : {false, true}) {
    // Stale non-zero values show that the frames after the sample's end are really written, not
    // just left alone.
    std::fill(std::begin(ring), std::end(ring), 0xBEEF);
    fw::Channel[1].flags = 0;
    voice(0, data, 1, 0, 64);
    std::vector<uint8_t> low = {static_cast<uint8_t>(-2)};
    // -2 x 16 / 32 = -1, and step 0 keeps it sounding through all 128 frames.
    if (other) voice(1, low, 0, 0, 16);  // a steady -1 in both slots
    const int16_t base = other ? -1 : 0;
    ASSERT_EQ(mixAt(0, 256), 128u);
    // Volume 64 over the divisor 32 doubles each byte.
    for (uint32_t k = 0; k < 10; ++k) EXPECT_EQ(even(k), data[k] * 2 + base) << k;
    for (uint32_t k = 10; k < 128; ++k) {
      ASSERT_EQ(even(k), base) << k;
      ASSERT_EQ(odd(k), base) << k;
    }
    EXPECT_FALSE(modtest::playing(0));
    EXPECT_EQ(fw::Channel[0].iPos, 10u);
  }
}

TEST_F(Mixer, LoopJumpsBackAndDropsTheOvershoot) {
  std::vector<uint8_t> data = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  fw::ChannelState& ch = voice(0, data, 3, 0, 32);
  ch.iLoopStart = 4;
  ch.iEnd = 8;
  ch.flags |= fw::kChannelLooping;
  ASSERT_EQ(mixAt(0, 256), 128u);
  // Volume 32 passes bytes unchanged. Position 6 + 3 = 9 passes the end at 8 and restarts at 4,
  // not at 5 as it would if the overshoot of 1 were kept.
  const int16_t expected[] = {0, 3, 6, 4, 7, 4, 7, 4};
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(even(k), expected[k]) << k;
  EXPECT_TRUE(modtest::playing(0));
}

TEST_F(Mixer, FractionsTruncationSurroundAndSeams) {
  std::vector<uint8_t> data = {static_cast<uint8_t>(-1), static_cast<uint8_t>(-100), 100, 127};
  fw::ChannelState& ch = voice(0, data, 0, 0x8000, 16);
  // A negative right volume mirrors the left. Both sides round towards zero: 127 x 16 / 32 gives
  // 63 and 127 x -16 / 32 gives -63, where an arithmetic shift would give -64.
  ch.iVolRight = -16;
  ch.iEnd = 4;
  ch.iLoopStart = 0;
  ch.flags |= fw::kChannelLooping;
  ASSERT_EQ(mixAt(0, 256), 128u);
  // step one half: each point twice; -1 x 16 / 32 truncates to 0
  const int16_t expected[] = {0, 0, -50, -50, 50, 50, 63, 63, 0, 0};
  for (uint32_t k = 0; k < 10; ++k) {
    EXPECT_EQ(even(k), expected[k]) << k;
    EXPECT_EQ(odd(k), -expected[k]) << k;
  }
  // the next pass goes on from where this one stopped
  ASSERT_EQ(mixAt(256, 0), 128u);
  // Four bytes at half a step repeat every 8 frames, hence the modulo.
  EXPECT_EQ(even(128), expected[128 % 8]);
  EXPECT_EQ(even(129), expected[129 % 8]);
}

TEST_F(Mixer, StepZeroHoldsItsPointForEver) {
  std::vector<uint8_t> data = {64};
  voice(0, data, 0, 0, 64);
  // The passes fill the ring's halves in turn; four make 512 frames, still short of the tick at
  // 882.
  for (int pass = 0; pass < 4; ++pass) mixAt((pass % 2) * 256, ((pass + 1) % 2) * 256);
  EXPECT_TRUE(modtest::playing(0));
  EXPECT_EQ(even(0), 128);
  EXPECT_EQ(even(255), 128);
}

TEST_F(Mixer, PanningOfTheFourChannels) {
  std::vector<uint8_t> d0 = {10}, d1 = {20}, d2 = {30}, d3 = {40};
  std::vector<uint8_t>* data[] = {&d0, &d1, &d2, &d3};
  const int16_t pan[] = {0, 128, 128, 0};
  for (int c = 0; c < 4; ++c) {
    fw::ChannelState& ch = voice(c, *data[c], 0, 0, 0);
    // The pan goes in before SetVolume, which works out both side volumes from it; voice left them
    // at 0.
    ch.iPan = pan[c];
    fw::SetVolume(ch, 64);
  }
  ASSERT_EQ(mixAt(0, 256), 128u);
  EXPECT_EQ(even(0), 2 * (10 + 40));
  EXPECT_EQ(odd(0), 2 * (20 + 30));
}

}  // namespace
