// The listener's tracker-effects setting and what it plays by: the classic
// Amiga tracker's finetuned period tables, below the sequencer and effects.
#pragma once

#include <cstdint>

namespace fw {

// 0: the effects as written; 1: as the classic Amiga tracker played them (its
// arpeggio, slides, vibrato, note delay and retrigger, the PAL clock and its
// period tables). Off at reset; it holds across files.
extern uint8_t bTrackerEffects;

inline constexpr uint32_t kTrackerNotes = 36;

// Switches the tracker effects on or off; they apply from the next tick.
void SetTrackerEffects(bool on);
// The note index 0..35 of a period: the first note of finetune ft's table at
// or below it (the tracker's search); 35 when it is below them all.
uint32_t noteIndex(uint32_t ft, int32_t period);
// The period of note `note` (0..35, limited) in finetune ft's table.
int32_t tunedPeriod(uint32_t ft, uint32_t note);
// A cell's period as the tracker plays it under finetune ft: a note of the
// table's three octaves becomes that note's finetuned period; any other
// period plays as written.
int32_t tunedNote(uint32_t ft, int32_t period);

}  // namespace fw
