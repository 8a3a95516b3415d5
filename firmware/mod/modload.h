// The module loader: reads a MOD file's header, lays out the file, takes the
// heap blocks of the plan and loads the samples. What it leaves (the song
// and sample tables, where the patterns and samples lie, the buffers) is
// data the sequencer and the voices read; only the loader writes it.
#pragma once

#include <cstdint>

#include "firmware/mod/modformat.h"
#include "firmware/storage/efs.h"

namespace fw {

// The song as the sequencer walks it, taken from the header image: a module
// whose samples stream gives the image back before its samples are loaded.
struct SongTable {
  uint8_t iLength;  // order entries played, at most kModMaxOrders
  uint8_t iOrders[kModMaxOrders];
};

// One instrument as loaded; pData is null when the sample has no block.
// bStreams: the sample got no heap block and plays from the card (or, in a
// host render with room beyond the heap, from there), so its step is limited.
struct SampleInfo {
  uint8_t iFinetune;
  uint8_t iVolume;
  uint8_t bStreams;
  uint32_t iLength;
  uint32_t iLoopStart;
  uint32_t iLoopEnd;
  uint8_t* pData;
};

extern ModHeader* mod;
extern SongTable song;
extern SampleInfo sample[kModNumSamples];
// File offsets of pattern 0 and of sample 1's data (the others follow in order).
extern uint32_t iPatternPtr;
extern uint32_t iSampleData;
extern uint32_t iNumPatterns;
// The buffer the sequencer reads a pattern's rows into; null for a song
// without rows.
extern uint8_t* Pattern;
// The four stream windows' buffers of iWindowBytes each, while samples
// stream from the card; null otherwise.
extern uint8_t* pWindowBuffer[kNumChannels];
extern uint16_t iWindowBytes;
// modStreamStepMost of the windows, set when a module streams.
extern uint32_t iStreamStepMost;
// Memory beyond the heap where samples without a heap block go, taken in
// order (a host render "with room for every sample"); none on the player.
extern uint8_t* pSampleRoom;
extern uint32_t iSampleRoomBytes;

// Reads `count` bytes of the open module file at `offset`; what the file does
// not give (it ends, or its chain stops short) reads as 0, never as what the
// buffer held. Returns the bytes the file gave.
[[gnu::always_inline]] inline uint32_t modRead(uint32_t offset, uint32_t count, uint8_t* buffer) {
  const uint32_t got = file_fread(&fp, offset, count, buffer);
  for (uint32_t k = got; k < count; ++k) buffer[k] = 0;
  return got;
}

// Opens the module at path, prints its title and layout and loads it into
// the heap; false when the header image has no block or the file does not open.
bool loadModule(const char* path);
// Gives back every block loadModule took, header image first.
void releaseModule();

// Pattern count of an image whose file holds fileSize bytes, pattern 0 at patternPtr.
uint32_t modCountPatterns(const uint8_t* image, uint32_t patternPtr, uint32_t fileSize);
// Fills sample[i] from the i-th sample header of an image (no data loaded).
void modReadSampleHeader(const uint8_t* image, uint32_t i);
// Takes the song length and the order table of an image into `song`.
void modTakeSong(const uint8_t* image);

}  // namespace fw
