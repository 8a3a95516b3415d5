// Samples that get no heap block play from the card through a small window
// per channel; the mixer reads them at the same positions as a heap sample.
#pragma once

#include <cstdint>

#include "firmware/mod/voices.h"

namespace fw {

inline constexpr int8_t kNoStream = -1;

// One channel's window: the sample bytes [iBase, iBase + iFill) of the
// streamed sample iSample, or none while iFill is 0. Behind them it may hold
// the first bytes of the note the next row starts, read ahead: the bytes
// [iNextBase, iNextBase + iNextFill) of sample iNextSample at pBuffer + iNextAt.
struct StreamWindow {
  uint8_t* pBuffer;
  uint32_t iBase;
  uint32_t iNextBase;
  uint16_t iFill;
  uint16_t iNextFill;
  uint16_t iNextAt;
  int8_t iSample;
  int8_t iNextSample;
};

extern StreamWindow streamWindow[kNumChannels];

// Empties the four windows onto the loader's buffers (none when nothing streams).
void resetStreams();
// The data pointer SetSample gives channel c for sample i: its heap block, a
// window of the card for a sample that streams, or null when it has neither.
uint8_t* bindSample(uint32_t c, uint32_t i);
// mixChannel for channel c bound to its window (streamWindow's iSample set):
// the block is mixed in parts that each stay inside the window, refilled
// from the card between them (taking first what a read begun between passes
// has brought).
bool mixStreamed(uint32_t c, uint16_t* out, uint32_t n, bool store);
// True while a read begun between passes is under way: no other such read
// begins before it has ended.
bool streamReadUnderWay();
// Between passes: looks every second frame for the block of that read and
// takes it when it has come; 1 when it looked at the card, else 0 (lpc-sim counts
// only the looks as work).
uint32_t pollStreams();
// Between passes: begins the refill of the first window that the next pass
// would leave; false when none needed it. A failed refill silences its
// channel once its read has ended.
bool refillStreams();
// Between passes: begins reading ahead, behind the bytes channel c's
// playing note needs for the `framesToTick` frames until the row tick, the
// first bytes of the note that tick starts on sample smp at `start`; false
// when nothing was begun.
bool readAheadNote(uint32_t c, uint32_t smp, uint32_t start, uint32_t framesToTick);

}  // namespace fw
