// The channel records and the slot volumes the listener's mix gives them.
#include "firmware/mod/voices.h"

#include <cstddef>

namespace fw {

// mixer.S reads the voice at these offsets; the track follows it in the record.
static_assert(sizeof(void*) != 4 ||
              (offsetof(Voice, pData) == 0 && offsetof(Voice, iEnd) == 4 &&
              offsetof(Voice, iLoopStart) == 8 && offsetof(Voice, iStep) == 12 &&
              offsetof(Voice, iStepFrac) == 16 && offsetof(Voice, iPos) == 20 &&
              offsetof(Voice, iPosFrac) == 24 && offsetof(Voice, iVolLeft) == 28 &&
              offsetof(Voice, iVolRight) == 32 && offsetof(Voice, flags) == 36));

constinit ChannelState Channel[kNumChannels] = {};
constinit uint8_t bFullMix = 0;

namespace {

constexpr int32_t kVolumeReset = 64;
constexpr int16_t kPanSurround = 164;

}  // namespace

void resetVoices() {
  for (ChannelState& c : Channel) {
    c.flags = static_cast<uint8_t>(c.flags & ~kChannelResetFlags);
    c.iEnd = 0;
    c.iLoopStart = 0;
    c.iStep = 0;
    c.iStepFrac = 0;
    c.iPos = 0;
    c.iPosFrac = 0;
    c.iEffect = 0;
    c.iVolLeft = bFullMix ? kVolumeReset * kFullMixGain : kVolumeReset;
    c.iVolRight = bFullMix ? 0 : kVolumeReset;
    c.iVolume = kVolumeReset;
    c.iPan = kVolumeReset;
    c.iVibrato = 0;
    c.iVibratoPos = 0;
    c.iWaveControl = 0;
    c.iTremolo = 0;
    c.iTremoloPos = 0;
  }
}

uint32_t channelIndex(const ChannelState& ch) {
  uint32_t c = 0;
  while (c < kNumChannels && &Channel[c] != &ch) ++c;
  return c;
}

void ApplyPanning(ChannelState& ch, int32_t v) {
  if (bFullMix) {
    ch.iVolLeft = v * kFullMixGain;
    ch.iVolRight = 0;
  } else if (ch.iPan >= 0 && ch.iPan <= 128) {
    ch.iVolLeft = v * (128 - ch.iPan) / 128;
    ch.iVolRight = v * ch.iPan / 128;
  } else if (ch.iPan == kPanSurround) {
    ch.iVolLeft = v;
    ch.iVolRight = -v;
  }
}

// A channel whose panning is out of range keeps the slot volumes it has in the
// panned mix; coming back from the full mix it has none to keep, so it is
// silent until its panning is set again.
void SetFullMix(bool on) {
  bFullMix = on ? 1 : 0;
  for (ChannelState& ch : Channel) {
    ch.iVolLeft = 0;
    ch.iVolRight = 0;
    ApplyPanning(ch, ch.iVolume);
  }
}

}  // namespace fw
