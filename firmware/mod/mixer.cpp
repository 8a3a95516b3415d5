// One channel's loop over a block of ring frames, host form; mixer.S is the
// target's hand-written ARM form of the same function.
#include "firmware/mod/mixer.h"

namespace fw {

namespace {

constexpr uint32_t kFracOne = 0x10000;

// A point's contribution to one slot: divided by 32, truncating toward zero.
inline uint16_t contribution(int32_t point, int32_t volume) {
  return static_cast<uint16_t>((point * volume) / 32);
}

// The block loop for one role: the storing channel or a later, adding one.
template <bool kStore>
bool mixFrames(Voice& c, uint16_t* out, uint32_t n) {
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

bool mixChannel(Voice& c, uint16_t* out, uint32_t n, bool store) {
  return store ? mixFrames<true>(c, out, n) : mixFrames<false>(c, out, n);
}

}  // namespace fw
