// One channel's mixing loop: what it reads of a voice and how it writes ring frames.
#pragma once

#include <cstdint>

namespace fw {

inline constexpr uint8_t kChannelPlaying = 1u << 0;
inline constexpr uint8_t kChannelLooping = 1u << 1;
inline constexpr uint8_t kChannelResetFlags = 0x1F;

// What the mixer reads of a channel (and mixer.S by fixed offsets): the
// sample's data and bounds, the 16.16 position and step, the two slot volumes
// and the flags. The mixer writes back only iPos, iPosFrac and flags.
struct Voice {
  uint8_t* pData;
  uint32_t iEnd;
  uint32_t iLoopStart;
  uint32_t iStep;
  uint32_t iStepFrac;
  uint32_t iPos;
  uint32_t iPosFrac;
  int32_t iVolLeft;
  int32_t iVolRight;
  uint8_t flags;
};

// Mixes channel c over n frames at out: stores its contributions (the pass's
// first playing channel) or adds them with 16-bit wrap-around; returns false
// when the channel had already ended and wrote nothing. Relies on the record's
// own limits: fractions below 65536, volumes within -2048..2048, positions and
// ends that keep pData + position inside the address space, and a looping
// channel's loop start below its end (SetSample only sets looping so).
// C linkage: the target's form is hand-written ARM (mixer.S).
extern "C" bool mixChannel(Voice& c, uint16_t* out, uint32_t n, bool store);

}  // namespace fw
