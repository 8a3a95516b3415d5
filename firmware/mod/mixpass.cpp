// One mixing pass: the ring's room and threshold, the tick boundary, the
// storing-channel rule and the fill value; the channel loops are mixChannel.
#include "firmware/mod/mixpass.h"

#include "firmware/audio/audio.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/mod/samplestream.h"

namespace fw {
namespace {

// The producers' silence: TIMER2's match 3 halved, read at the moment of use.
uint16_t fillValue() { return static_cast<uint16_t>(chip::read(chip::TIMER2.MR3) >> 1); }

}  // namespace

int initMixer() {
  audioRing.iPlayPtr = 0;
  audioRing.iMixPtr = 0;
  uint16_t* ring = audioRing.audioBuffer;
  const uint32_t size = audioRing.audioSize;
  for (uint32_t i = 0; i < size; ++i) ring[i] = fillValue();
  resetVoices();
  resetStreams();
  return 0;
}

// Waits for half of the ring to be free (or the free room to reach the ring's
// end) so that blocks stay long and the per-pass overhead small.
uint32_t mixPass(uint32_t framesToTick) {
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
  const uint32_t n = room < framesToTick ? room : framesToTick;
  uint16_t* out = audioRing.audioBuffer + m;
  bool played = false;
  for (uint32_t i = 0; i < kNumChannels; ++i) {
    ChannelState& c = Channel[i];
    if ((c.flags & kChannelPlaying) == 0) continue;
    const bool wrote = streamWindow[i].iSample == kNoStream ? mixChannel(c, out, n, !played)
                                                             : mixStreamed(i, out, n, !played);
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
  return n;
}

}  // namespace fw
