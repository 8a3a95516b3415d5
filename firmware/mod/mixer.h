// The four software channels and the mixer that turns them into ring frames.
#pragma once

#include <cstdint>

namespace fw {

inline constexpr uint8_t kChannelPlaying = 1u << 0;
inline constexpr uint8_t kChannelLooping = 1u << 1;
inline constexpr uint8_t kChannelResetFlags = 0x1F;
inline constexpr uint32_t kNumChannels = 4;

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

// What the sequencer and the effects keep per channel besides the voice;
// words first, so the record packs without holes.
struct Track {
  int32_t iSample;
  int32_t iPeriod;
  int32_t iPortaTarget;
  int16_t iPan;
  uint8_t iEffect;
  uint8_t iParam;
  uint8_t iVolume;
  uint8_t iFinetune;
  uint8_t iPortaSpeed;
  uint8_t iVibrato;
  uint8_t iVibratoPos;
  uint8_t iWaveControl;
  uint8_t iTremolo;
  uint8_t iTremoloPos;
};

// One channel: its voice, then its track, under one set of field names.
struct ChannelState : Voice, Track {};

extern ChannelState Channel[kNumChannels];
// The listener's mix: 0 as panned (each channel's slots from its panning, the
// contribution point x volume / 32), 1 full (every channel in the sent slot
// at point x volume). Off at reset; it holds across files.
extern uint8_t bFullMix;
// A full-mix slot volume is the channel volume times this, undoing the /32:
// four channels at 64 stay within -32768..32512, so their sum needs no clamp.
inline constexpr int32_t kFullMixGain = 32;
extern uint32_t iFramePeriod;
extern uint32_t iFrameCounter;

// Resets the ring to the fill value and the channels to silence; returns 0.
int initMixer();
// Mixes one block into the ring and runs the tick it completes; returns its frames.
uint32_t doMix();
// Mixes channel c over n frames at out: stores its contributions (the pass's
// first playing channel) or adds them with 16-bit wrap-around; returns false
// when the channel had already ended and wrote nothing. Relies on the record's
// own limits: fractions below 65536, volumes within -2048..2048, positions and
// ends that keep pData + position inside the address space, and a looping
// channel's loop start below its end (SetSample only sets looping so).
// C linkage: the target's form is hand-written ARM (mixer.S).
extern "C" bool mixChannel(Voice& c, uint16_t* out, uint32_t n, bool store);

}  // namespace fw
