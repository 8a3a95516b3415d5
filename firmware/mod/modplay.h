// The MOD player: loads a four-channel module and plays it once.
#pragma once

#include <cstdint>

#include "firmware/mod/samplestream.h"
#include "firmware/storage/efs.h"

namespace fw {

inline constexpr uint32_t kModHeaderBytes = 1084;    // as read from the file
inline constexpr uint32_t kModImageBytes = 1085;     // plus a terminating zero
inline constexpr uint32_t kModSongLengthAt = 950;
inline constexpr uint32_t kModOrderTableAt = 952;
inline constexpr uint32_t kModMaxOrders = 128;
inline constexpr uint32_t kModTitleEnd = 19;
inline constexpr uint32_t kModTypeAt = 1080;
inline constexpr uint32_t kModSampleHeadersAt = 20;
inline constexpr uint32_t kModSampleHeaderBytes = 30;
inline constexpr uint32_t kModNumSamples = 31;
inline constexpr uint32_t kModPatternBytes = 1024;
inline constexpr uint32_t kModRingBytes = 1024;
inline constexpr uint16_t kModRingHalfwords = 512;

// The header image as read from the file.
struct ModHeader {
  uint8_t bytes[kModImageBytes];
};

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
extern uint32_t iPatternPtr;
extern uint32_t iNumPatterns;

// Reads `count` bytes of the open module file at `offset`; what the file does
// not give (it ends, or its chain stops short) reads as 0, never as what the
// buffer held. Returns the bytes the file gave.
[[gnu::always_inline]] inline uint32_t modRead(uint32_t offset, uint32_t count, uint8_t* buffer) {
  const uint32_t got = file_fread(&fp, offset, count, buffer);
  for (uint32_t k = got; k < count; ++k) buffer[k] = 0;
  return got;
}

// Plays the module file at path to its end or until a stop is requested.
void playMOD(const char* path);

// Song length of a header image, limited to the 128 entries of the order table.
uint32_t modSongLength(const uint8_t* image);
// Total sample bytes the headers of an image announce.
uint32_t modSampleBytes(const uint8_t* image);
// Pattern count of an image whose file holds fileSize bytes, pattern 0 at patternPtr.
uint32_t modCountPatterns(const uint8_t* image, uint32_t patternPtr, uint32_t fileSize);
// Fills sample[i] from the i-th sample header of an image (no data loaded).
void modReadSampleHeader(const uint8_t* image, uint32_t i);
// Takes the song length and the order table of an image into `song`.
void modTakeSong(const uint8_t* image);

// Heap bytes the block for a request of n bytes takes: the size made even
// plus the heap's 2-byte header.
inline constexpr uint32_t modBlockBytes(uint32_t n) { return ((n + 1) & ~1u) + 2; }

// Heap bytes the four stream windows take.
inline constexpr uint32_t kModStreamKeep = kNumChannels * modBlockBytes(kStreamWindowBytes);

// Whether a sample of `length` bytes gets a block when `room` heap bytes are
// free. The pattern buffer is taken after the samples, so a song with rows
// keeps its block's room: without it the song would end at its first row.
// When some sample streams, the windows (taken after the samples too) keep
// theirs as well.
inline constexpr bool modSampleGetsBlock(uint32_t length, uint32_t room, bool hasRows,
                                         bool streams = false) {
  const uint32_t keep = (hasRows ? modBlockBytes(kModPatternBytes) : 0) + (streams ? kModStreamKeep : 0);
  return modBlockBytes(length) + keep <= room;
}

// Bytes of each stream window when `room` heap bytes are free after the
// samples: the four share what the pattern buffer leaves, within the least
// and the most a window takes.
inline constexpr uint32_t modStreamWindowBytes(uint32_t room) {
  const uint32_t keep = modBlockBytes(kModPatternBytes) + kNumChannels * 2;
  const uint32_t share = room > keep ? ((room - keep) / kNumChannels) & ~1u : 0;
  return share < kStreamWindowBytes ? kStreamWindowBytes : share > kStreamWindowMost ? kStreamWindowMost : share;
}

// Whether every sample of a header image gets a block from `room` free bytes.
inline constexpr bool modSamplesFit(const uint8_t* image, uint32_t room) {
  const bool hasRows = image[kModSongLengthAt] != 0;
  for (uint32_t i = 0; i < kModNumSamples; ++i) {
    const uint8_t* h = image + kModSampleHeadersAt + kModSampleHeaderBytes * i;
    const uint32_t length = ((uint32_t{h[22]} << 8) | h[23]) * 2;
    if (length == 0) continue;
    if (!modSampleGetsBlock(length, room, hasRows)) return false;
    room -= modBlockBytes(length);
  }
  return true;
}

}  // namespace fw
