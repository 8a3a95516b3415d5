// The MOD file as the player reads it: where its parts lie, one parse of a
// sample header, and the block sizes of the heap they are loaded into.
#pragma once

#include <cstdint>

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
inline constexpr uint32_t kNumChannels = 4;

// The header image as read from the file.
struct ModHeader {
  uint8_t bytes[kModImageBytes];
};

// One sample header as the player takes it: lengths in bytes, a loop only
// where the file gives one (iLoopEnd 0: none).
struct SampleHeader {
  uint8_t iFinetune;
  uint8_t iVolume;
  uint32_t iLength;
  uint32_t iLoopStart;
  uint32_t iLoopEnd;
};

namespace modformat {

inline constexpr uint32_t kLengthAt = 22;
inline constexpr uint32_t kFinetuneAt = 24;
inline constexpr uint32_t kVolumeAt = 25;
inline constexpr uint32_t kLoopStartAt = 26;
inline constexpr uint32_t kLoopLengthAt = 28;
// A loop of one word is the format's way of saying "no loop".
inline constexpr uint32_t kMinLoopBytes = 2;

// Big-endian 16-bit word count of the header, in bytes.
inline constexpr uint32_t words(const uint8_t* p) { return ((uint32_t{p[0]} << 8) | p[1]) * 2; }

}  // namespace modformat

// Sample header i (0..30) of a header image.
inline constexpr SampleHeader modSampleHeader(const uint8_t* image, uint32_t i) {
  const uint8_t* h = image + kModSampleHeadersAt + kModSampleHeaderBytes * i;
  SampleHeader s{h[modformat::kFinetuneAt], h[modformat::kVolumeAt], modformat::words(h + modformat::kLengthAt),
                 modformat::words(h + modformat::kLoopStartAt), 0};
  const uint32_t loopLength = modformat::words(h + modformat::kLoopLengthAt);
  if (loopLength > modformat::kMinLoopBytes) {
    s.iLoopEnd = s.iLoopStart + loopLength;
  } else {
    s.iLoopStart = 0;
  }
  return s;
}

// Song length of a header image, limited to the 128 entries of the order table.
inline constexpr uint32_t modSongLength(const uint8_t* image) {
  const uint32_t n = image[kModSongLengthAt];
  return n > kModMaxOrders ? kModMaxOrders : n;
}

// Total sample bytes the headers of an image announce.
inline constexpr uint32_t modSampleBytes(const uint8_t* image) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < kModNumSamples; ++i) total += modSampleHeader(image, i).iLength;
  return total;
}

// Heap bytes the block for a request of n bytes takes: the size made even
// plus the heap's 2-byte header.
inline constexpr uint32_t modBlockBytes(uint32_t n) { return ((n + 1) & ~1u) + 2; }

}  // namespace fw
