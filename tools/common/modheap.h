// The MOD player's heap plan: the blocks one playback takes, in its order,
// against the 5,120-byte heap (2-byte header per block, sizes rounded up to even).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/mod/modplay.h"

namespace tools {

inline constexpr uint32_t kHeapBytes = 5120;
inline constexpr uint32_t kBlockHeader = 2;

struct HeapBlock {
  const char* what;   // "ring", "header", "sample", "pattern"
  uint32_t number;    // sample number for samples, else 0
  uint32_t bytes;     // block size with its header
};

struct HeapPlan {
  std::vector<HeapBlock> blocks;
  uint32_t total = 0;        // bytes of all blocks
  uint32_t sampleBytes = 0;  // sample data as the headers give it
  uint32_t sampleRoom = 0;   // room for sample blocks beside the fixed buffers
  bool fits = false;
};

// Size of the block a request of n bytes takes.
inline uint32_t blockBytes(uint32_t n) { return ((n + 1) & ~1u) + kBlockHeader; }

// Plans the heap for a module from its first bytes (zeros beyond a short file).
inline HeapPlan planModHeap(const uint8_t* file, size_t size) {
  uint8_t image[fw::kModImageBytes] = {};
  for (size_t i = 0; i < size && i < fw::kModHeaderBytes; ++i) image[i] = file[i];
  HeapPlan plan;
  plan.blocks.push_back({"ring", 0, blockBytes(fw::kModRingBytes)});
  plan.blocks.push_back({"header", 0, blockBytes(fw::kModImageBytes)});
  for (uint32_t i = 0; i < fw::kModNumSamples; ++i) {
    const uint8_t* h = image + fw::kModSampleHeadersAt + fw::kModSampleHeaderBytes * i;
    const uint32_t length = ((uint32_t{h[22]} << 8) | h[23]) * 2;
    plan.sampleBytes += length;
    if (length != 0) plan.blocks.push_back({"sample", i + 1, blockBytes(length)});
  }
  // The song-length byte read in place, so that tools which read cards through
  // the FAT layer need not link the player's loader.
  const bool song = image[fw::kModSongLengthAt] != 0;
  if (song) plan.blocks.push_back({"pattern", 0, blockBytes(fw::kModPatternBytes)});
  for (const HeapBlock& b : plan.blocks) plan.total += b.bytes;
  plan.sampleRoom = kHeapBytes - blockBytes(fw::kModRingBytes) - blockBytes(fw::kModImageBytes) -
                    (song ? blockBytes(fw::kModPatternBytes) : 0);
  plan.fits = plan.total <= kHeapBytes;
  return plan;
}

// Sample numbers that get no heap block, in order: a sample whose block would
// leave less room than the pattern buffer needs gets none, so the song still
// plays without it; later samples that still fit get theirs.
inline std::vector<uint32_t> silentSamples(const HeapPlan& plan) {
  std::vector<uint32_t> silent;
  uint32_t room = plan.sampleRoom;
  for (const HeapBlock& b : plan.blocks) {
    if (b.number == 0) continue;
    if (b.bytes <= room) room -= b.bytes;
    else silent.push_back(b.number);
  }
  return silent;
}

}  // namespace tools
