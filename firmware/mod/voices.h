// The four software channels: each a voice the mixer reads and a track the
// sequencer and the effects keep, and the listener's mix that sets their
// slot volumes.
#pragma once

#include <cstdint>

#include "firmware/mod/mixer.h"
#include "firmware/mod/modformat.h"

namespace fw {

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

// The channel records: the sequencer drives them; the mixer writes back the
// voice's position and flags through the record it is handed.
extern ChannelState Channel[kNumChannels];
// The listener's mix: 0 as panned (each channel's slots from its panning, the
// contribution point x volume / 32), 1 full (every channel in the sent slot
// at point x volume). Off at reset; it holds across files.
extern uint8_t bFullMix;
// A full-mix slot volume is the channel volume times this, undoing the /32:
// four channels at 64 stay within -32768..32512, so their sum needs no clamp.
inline constexpr int32_t kFullMixGain = 32;

// Silences the four channels: no sample, positions and effects cleared, full
// volume at the middle panning.
void resetVoices();
// Index of a channel record in Channel; kNumChannels for any other record.
uint32_t channelIndex(const ChannelState& ch);
// Derives the slot volumes from a volume 0..64 and the panning (or the full
// mix), leaving iVolume.
void ApplyPanning(ChannelState& ch, int32_t volume);
// Switches the full mix on or off and rederives all four channels' slot
// volumes from their volumes, so the next mixing pass hears the change.
void SetFullMix(bool on);

}  // namespace fw
