// The sequencer: walks the order table, reads rows and drives the channels;
// its tick runs at the end of the mixing pass that completes it.
#pragma once

#include <cstdint>

#include "firmware/mod/voices.h"

namespace fw {

// Above every pattern number, so that pattern 255 is one like the others.
inline constexpr uint16_t kNoPattern = 256;
inline constexpr uint8_t kNoLoop = 255;
inline constexpr uint8_t kOrderChanged = 1u << 0;
inline constexpr uint32_t kRowsPerPattern = 64;
inline constexpr int32_t kPeriodMin = 113;
inline constexpr int32_t kPeriodMax = 856;
inline constexpr int32_t kVolumeMax = 64;

// One cell of a pattern row: sample number (0: none), period (0: no note),
// effect and its parameter.
struct Cell {
  uint32_t sample;
  int32_t period;
  uint8_t effect;
  uint8_t param;
};

// The song's position and pace: only the sequencer writes them.
extern uint8_t iOrder;
// The order entry of the row being played, whatever its jumps do to iOrder.
extern uint8_t iRowOrder;
extern uint8_t iRow;
extern uint16_t iPattern;
extern uint8_t iTempoPeriod;
extern uint8_t iTempoCount;
extern uint8_t iPatternDelay;
extern uint8_t iEffectFlags;
// Pattern loop state per channel: the row E60 marked and the repeats left
// (kNoLoop: none running), so loops in different channels never share a count.
extern uint8_t iLoopRow[kNumChannels];
extern uint8_t iLoopCount[kNumChannels];
// Frames of a tick at the current tempo, and frames left to the next tick.
extern uint32_t iFramePeriod;
extern uint32_t iFrameCounter;
extern const uint16_t FinetuneTable[16];

// Channel c's cell of `row` in the pattern buffer.
Cell patternCell(uint32_t row, uint32_t c);
// Starts the song at order 0, speed 6, tempo 125.
void initMusic();
// Mixes one block into the ring and runs the tick it completes; returns its frames.
uint32_t doMix();
// Between passes, while the ring is well ahead: the rows of a pattern the
// song has moved on to, or else one refill of a stream window the next pass
// would leave, or else the first bytes of a note the next row starts on a
// streamed sample; one card read at most (a pattern's three), so that the
// pass itself seldom waits for the card.
void readBetweenPasses();
// Runs one tick: a row tick or an effect tick.
void FrameInterrupt();
// Reads and applies the next row, or ends the song.
void DoMusic();
// Moves the song to order entry o (modulo 256).
void SetOrder(uint32_t o);
// Makes pattern n the current one (a new one resets the pattern loops); its
// rows reach the buffer by fetchPattern, at the next row tick at the latest.
void LoadPattern(uint32_t n);
// Reads the current pattern's rows into the buffer unless it holds them.
void fetchPattern();
// Whether the buffer holds the current pattern's rows.
bool patternFetched();
// The row tick's moves of the song, for the effects: Bxx to order x (to the
// row's own entry or before: the song's loop point, where a song played once
// ends), Dxx to row x of the next entry, E6y (channel c's pattern loop), EEy,
// and Fxx's speed or tempo.
void JumpToOrder(uint32_t x);
void BreakToRow(uint32_t row);
void PatternLoop(uint32_t c, uint32_t y);
void DelayPattern(uint32_t y);
void SetSpeed(uint32_t x);
// Selects sample n (1..31) with its bounds and default volume; other numbers are ignored.
void SetSample(ChannelState& ch, uint32_t n);
// A cell's sample n (0: none) and note p (0: none) at once, p tuned under
// the tracker effects: what a row tick does for a plain cell, and a note
// delay on its tick.
void TriggerNote(ChannelState& ch, uint32_t n, int32_t p);
// Plays the cell a note delay held back for this tick.
void PlayDelayedNote(ChannelState& ch);
// Starts the channel's sample again from its start at its period.
void RestartNote(ChannelState& ch);
// Limits the volume to 0..64, stores it and derives the slot volumes.
void SetVolume(ChannelState& ch, int32_t volume);
// Computes the step for a period and the channel's finetune (under the
// tracker effects: a period already tuned, at the PAL clock); leaves playing alone.
void SetPeriod(ChannelState& ch, int32_t period);
// Limits a non-zero period to 113..856, stores it and sets the step.
void SetPeriodCheckLimits(ChannelState& ch, int32_t period);
// Sets the tick length for a tempo in beats per minute.
void SetBPM(uint32_t bpm);

}  // namespace fw
