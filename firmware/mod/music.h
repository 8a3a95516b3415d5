// The sequencer: walks the order table, reads rows and drives the channels.
#pragma once

#include <cstdint>

#include "firmware/mod/mixer.h"

namespace fw {

// Above every pattern number, so that pattern 255 is one like the others.
inline constexpr uint16_t kNoPattern = 256;
inline constexpr uint8_t kNoLoop = 255;
inline constexpr uint8_t kOrderChanged = 1u << 0;
inline constexpr uint32_t kRowsPerPattern = 64;
inline constexpr int32_t kPeriodMin = 113;
inline constexpr int32_t kPeriodMax = 856;
inline constexpr int32_t kVolumeMax = 64;
inline constexpr int16_t kPanSurround = 164;
inline constexpr uint8_t kEffectPorta = 3;
inline constexpr uint8_t kEffectOffset = 9;
// 9xx moves a note's start x times this many bytes into the sample.
inline constexpr uint32_t kOffsetUnit = 256;

// One cell of a pattern row: sample number (0: none), period (0: no note),
// effect and its parameter.
struct Cell {
  uint32_t sample;
  int32_t period;
  uint8_t effect;
  uint8_t param;
};

extern uint8_t iOrder;
// The order entry of the row being played, whatever its jumps do to iOrder.
extern uint8_t iRowOrder;
extern uint8_t iRow;
extern uint16_t iPattern;
extern uint8_t* Pattern;
extern uint8_t iTempoPeriod;
extern uint8_t iTempoCount;
extern uint8_t iPatternDelay;
extern uint8_t iEffectFlags;
// Pattern loop state per channel: the row E60 marked and the repeats left
// (kNoLoop: none running), so loops in different channels never share a count.
extern uint8_t iLoopRow[kNumChannels];
extern uint8_t iLoopCount[kNumChannels];
extern const uint16_t FinetuneTable[16];

// Channel c's cell of `row` in the pattern buffer.
Cell patternCell(uint32_t row, uint32_t c);
// Index of a channel record in Channel; kNumChannels for any other record.
uint32_t channelIndex(const ChannelState& ch);
// Starts the song at order 0, speed 6, tempo 125.
void initMusic();
// Runs one tick: a row tick or an effect tick.
void FrameInterrupt();
// Reads and applies the next row, or ends the song.
void DoMusic();
// Moves the song to order entry o (modulo 256).
void SetOrder(uint32_t o);
// Ends the song at the next row tick.
void EndSong();
// Makes pattern n the current one (a new one resets the pattern loops); its
// rows reach the buffer by fetchPattern, at the next row tick at the latest.
void LoadPattern(uint32_t n);
// Reads the current pattern's rows into the buffer unless it holds them: the
// playback loop does so between passes, so that the pass which ends a
// pattern does not wait for the card.
void fetchPattern();
// Whether the buffer holds the current pattern's rows.
bool patternFetched();
// Selects sample n (1..31) with its bounds and default volume; other numbers are ignored.
void SetSample(ChannelState& ch, uint32_t n);
// Limits the volume to 0..64, stores it and derives the slot volumes.
void SetVolume(ChannelState& ch, int32_t volume);
// Derives the slot volumes from a volume 0..64 and the panning (or the full
// mix), leaving iVolume.
void ApplyPanning(ChannelState& ch, int32_t volume);
// Switches the full mix on or off and rederives all four channels' slot
// volumes from their volumes, so the next mixing pass hears the change.
void SetFullMix(bool on);
// Computes the step for a period and the channel's finetune; leaves playing alone.
void SetPeriod(ChannelState& ch, int32_t period);
// Limits a non-zero period to 113..856, stores it and sets the step.
void SetPeriodCheckLimits(ChannelState& ch, int32_t period);
// Sets the tick length for a tempo in beats per minute.
void SetBPM(uint32_t bpm);

}  // namespace fw
