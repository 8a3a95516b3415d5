// The note effects, at the row tick and on the effect ticks.
#pragma once

#include <cstdint>

#include "firmware/mod/mixer.h"

namespace fw {

extern const int16_t VibrateTable[32];

// Starts effect e with parameter x on a channel at the row tick.
void StartEffect(ChannelState& ch, uint32_t e, uint32_t x);
// Advances the recorded effects of all four channels by one effect tick.
void DoEffects();
// Reads the two hex digits of x as decimal digits.
uint8_t Hex2Dec(uint8_t x);
// Raises the volume by the high nibble of x and lowers it by the low one.
void DoVolumeSlide(ChannelState& ch, uint8_t x);
// One tone-portamento step towards iPortaTarget.
void DoPortaNote(ChannelState& ch);

}  // namespace fw
