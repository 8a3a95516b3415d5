// The four-channel mixer: channel by channel over each block of ring frames.
#include "firmware/mod/mixer.h"

#include "firmware/audio/audio.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/mod/music.h"

namespace fw {

constinit ChannelState Channel[kNumChannels] = {};
constinit uint32_t iFramePeriod = 0;
constinit uint32_t iFrameCounter = 0;

namespace {

constexpr uint32_t kFracOne = 0x10000;
constexpr int32_t kVolumeReset = 64;

// The producers' silence: TIMER2's match 3 halved, read at the moment of use.
uint16_t fillValue() { return static_cast<uint16_t>(chip::read(chip::TIMER2.MR3) >> 1); }

// A point's contribution to one slot: divided by 32, truncating toward zero.
inline uint16_t contribution(int32_t point, int32_t volume) {
  return static_cast<uint16_t>((point * volume) / 32);
}

// Mixes one channel over n frames at out; returns false if it had nothing to play.
// The first playing channel stores, the later ones add (16-bit wrap-around).
template <bool kStore>
bool mixChannel(ChannelState& c, uint16_t* out, uint32_t n) {
  uint32_t pos = c.iPos;
  const uint32_t end = c.iEnd;
  // A position at or past the end (a sample change without a note, an offset
  // equal to the end) is never read: the channel has ended or loops first.
  if (pos >= end) {
    if ((c.flags & kChannelLooping) == 0) {
      c.flags = static_cast<uint8_t>(c.flags & ~kChannelPlaying);
      return false;
    }
    pos = c.iLoopStart;
  }
  const int8_t* data = reinterpret_cast<const int8_t*>(c.pData);
  const uint32_t step = c.iStep;
  const uint32_t stepFrac = c.iStepFrac;
  const bool looping = (c.flags & kChannelLooping) != 0;
  const int32_t volLeft = c.iVolLeft;
  const int32_t volRight = c.iVolRight;
  uint32_t frac = c.iPosFrac;
  int32_t point = data[pos];
  uint16_t cl = contribution(point, volLeft);
  uint16_t cr = contribution(point, volRight);
  uint16_t* o = out;
  uint16_t* const stop = out + 2 * n;
  while (o != stop) {
    frac += stepFrac;
    uint32_t advance = step;
    if (frac >= kFracOne) {
      frac -= kFracOne;
      ++advance;
    }
    if constexpr (kStore) {
      o[0] = cl;
      o[1] = cr;
    } else {
      o[0] = static_cast<uint16_t>(o[0] + cl);
      o[1] = static_cast<uint16_t>(o[1] + cr);
    }
    o += 2;
    if (advance != 0) {
      pos += advance;
      if (pos >= end) {
        if (!looping) {
          c.flags = static_cast<uint8_t>(c.flags & ~kChannelPlaying);
          if constexpr (kStore) {
            while (o != stop) *o++ = 0;
          }
          break;
        }
        pos = c.iLoopStart;
      }
      point = data[pos];
      cl = contribution(point, volLeft);
      cr = contribution(point, volRight);
    }
  }
  c.iPos = pos;
  c.iPosFrac = frac;
  return true;
}

}  // namespace

int initMixer() {
  iPlayPtr = 0;
  iMixPtr = 0;
  uint16_t* ring = audioBuffer;
  const uint32_t size = audioSize;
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
    c.iVolLeft = kVolumeReset;
    c.iVolRight = kVolumeReset;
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
  const uint32_t p = iPlayPtr;
  const uint32_t m = iMixPtr;
  const uint32_t size = audioSize;
  if (p == m) return 0;
  uint32_t room = (p < m ? size - m + p : p - m) / 2;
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

  uint16_t* out = audioBuffer + m;
  bool played = false;
  for (ChannelState& c : Channel) {
    if ((c.flags & kChannelPlaying) == 0) continue;
    played = played ? (mixChannel<false>(c, out, n), true) : mixChannel<true>(c, out, n);
  }
  if (played) {
    uint32_t next = m + 2 * n;
    iMixPtr = next == size ? 0 : next;
  } else if (n > 0) {
    uint32_t i = m;
    for (uint32_t k = 0; k < n; ++k) {
      audioBuffer[i] = fillValue();
      audioBuffer[i + 1] = fillValue();
      i += 2;
      if (i == size) i = 0;
    }
    iMixPtr = i;
  }
  if (tick) FrameInterrupt();
  return n;
}

}  // namespace fw
