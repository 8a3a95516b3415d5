// One mixing pass: the ring's room and threshold, the tick boundary, the
// storing-channel rule and the fill value; the channel loops are mixChannel.
#include "firmware/audio/audio.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/mod/mixer.h"
#include "firmware/mod/music.h"
#include "firmware/mod/samplestream.h"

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
constinit uint32_t iFramePeriod = 0;
constinit uint32_t iFrameCounter = 0;

namespace {

constexpr int32_t kVolumeReset = 64;

// The producers' silence: TIMER2's match 3 halved, read at the moment of use.
uint16_t fillValue() { return static_cast<uint16_t>(chip::read(chip::TIMER2.MR3) >> 1); }

}  // namespace

int initMixer() {
  audioRing.iPlayPtr = 0;
  audioRing.iMixPtr = 0;
  uint16_t* ring = audioRing.audioBuffer;
  const uint32_t size = audioRing.audioSize;
  for (uint32_t i = 0; i < size; ++i) ring[i] = fillValue();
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
  return 0;
}

// Waits for half of the ring to be free (or the free room to reach the ring's
// end) so that blocks stay long and the per-pass overhead small.
uint32_t doMix() {
  const uint32_t p = audioRing.iPlayPtr;
  const uint32_t m = audioRing.iMixPtr;
  const uint32_t size = audioRing.audioSize;
  if (p == m) return 0;
  uint32_t room = audioFreeRoom(p, m, size) / 2;
  if (m + 2 * room > size) {
    room = (size - m) / 2;
  } else if (room < size / 4) {
    return 0;
  }
  uint32_t n = room;
  bool tick = false;
  if (room >= iFrameCounter) {
    n = iFrameCounter;
    iFrameCounter = iFramePeriod;
    tick = true;
  } else {
    iFrameCounter -= room;
  }

  uint16_t* out = audioRing.audioBuffer + m;
  bool played = false;
  for (uint32_t i = 0; i < kNumChannels; ++i) {
    ChannelState& c = Channel[i];
    if ((c.flags & kChannelPlaying) == 0) continue;
    const bool wrote = streamWindow[i].iSample == kNoStream ? mixChannel(c, out, n, !played)
                                                             : mixStreamed(c, out, n, !played);
    if (wrote) played = true;
  }
  if (played) {
    uint32_t next = m + 2 * n;
    audioRing.iMixPtr = next == size ? 0 : next;
  } else if (n > 0) {
    uint32_t i = m;
    for (uint32_t k = 0; k < n; ++k) {
      audioRing.audioBuffer[i] = fillValue();
      audioRing.audioBuffer[i + 1] = fillValue();
      i += 2;
      if (i == size) i = 0;
    }
    audioRing.iMixPtr = i;
  }
  if (tick) FrameInterrupt();
  return n;
}

}  // namespace fw
