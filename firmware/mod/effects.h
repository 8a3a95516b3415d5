// The note effects, at the row tick and on the effect ticks.
#pragma once

#include <cstdint>

#include "firmware/mod/voices.h"

namespace fw {

// A cell's effect numbers, and the extended effect E's sub-numbers.
namespace effect {
inline constexpr uint8_t kSlideUp = 1;
inline constexpr uint8_t kSlideDown = 2;
inline constexpr uint8_t kPorta = 3;
inline constexpr uint8_t kVibrato = 4;
inline constexpr uint8_t kPortaSlide = 5;
inline constexpr uint8_t kVibratoSlide = 6;
inline constexpr uint8_t kTremolo = 7;
inline constexpr uint8_t kPanning = 8;
inline constexpr uint8_t kOffset = 9;
inline constexpr uint8_t kVolumeSlide = 10;
inline constexpr uint8_t kJump = 11;
inline constexpr uint8_t kVolume = 12;
inline constexpr uint8_t kBreak = 13;
inline constexpr uint8_t kExtended = 14;
inline constexpr uint8_t kSpeed = 15;

inline constexpr uint8_t kFineUp = 1;
inline constexpr uint8_t kFineDown = 2;
inline constexpr uint8_t kVibratoWave = 4;
inline constexpr uint8_t kFinetune = 5;
inline constexpr uint8_t kLoop = 6;
inline constexpr uint8_t kTremoloWave = 7;
inline constexpr uint8_t kFinePanning = 8;
inline constexpr uint8_t kRetrigger = 9;
inline constexpr uint8_t kFineVolumeUp = 10;
inline constexpr uint8_t kFineVolumeDown = 11;
inline constexpr uint8_t kCut = 12;
inline constexpr uint8_t kDelay = 13;
inline constexpr uint8_t kPatternDelay = 14;
// An effect-0 cell's arpeggio as the tracker effects record it: never a cell's number.
inline constexpr uint8_t kArpeggio = 16;
}  // namespace effect

// 9xx moves a note's start x times this many bytes into the sample.
inline constexpr uint32_t kOffsetUnit = 256;

extern const int16_t VibrateTable[32];

// Starts effect e with parameter x on a channel at the row tick.
void StartEffect(ChannelState& ch, uint32_t e, uint32_t x);
// Advances the recorded effects (an arpeggio's too) of all four channels by one effect tick.
void DoEffects();
// Reads the two hex digits of x as decimal digits.
uint8_t Hex2Dec(uint8_t x);
// Raises the volume by the high nibble of x and lowers it by the low one.
void DoVolumeSlide(ChannelState& ch, uint8_t x);
// One tone-portamento step towards iPortaTarget.
void DoPortaNote(ChannelState& ch);

}  // namespace fw
