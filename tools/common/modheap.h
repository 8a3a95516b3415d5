// The MOD player's heap plan: the blocks one playback takes, in its order,
// against the 5,120-byte heap (2-byte header per block, sizes rounded up to even).
//
// The plan follows the loader's rule: the ring and the header image first,
// then each sample that leaves room for the pattern buffer (which comes last)
// gets a block. When not every sample does, the header image goes back
// before the samples are loaded (the player keeps the song table aside), and
// if they still do not all fit, the samples whose streaming would cost the
// most card reads per heap byte get blocks (short loops first) as long as
// that saves reads, beside the four stream windows' room; the others stream
// from the card. Every block the module asks for while it plays is listed,
// in the order the player takes them; `placed` says whether it gives one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/mod/modplan.h"

namespace tools {

inline constexpr uint32_t kHeapBytes = 5120;

struct HeapBlock {
  const char* what;    // "ring", "header", "sample", "window", "pattern"
  uint32_t number;     // sample number for samples, else 0
  uint32_t bytes;      // block size with its header
  bool placed = true;  // false: a sample the player leaves without a block
};

struct HeapPlan {
  std::vector<HeapBlock> blocks;  // all blocks the module asks for, placed or not
  uint32_t total = 0;             // bytes of all blocks, placed or not
  uint32_t sampleBytes = 0;       // sample data as the headers give it
  uint32_t sampleRoom = 0;        // room for sample blocks beside the fixed buffers
  bool fits = false;              // every sample has a block: nothing streams
  bool streams = false;           // samples without a block stream from the card
};

// Plans the heap for a module from its first bytes (zeros beyond a short
// file): the player's own plan, laid out as the blocks it takes in order.
inline HeapPlan planModHeap(const uint8_t* file, size_t size) {
  uint8_t image[fw::kModImageBytes] = {};
  for (size_t i = 0; i < size && i < fw::kModHeaderBytes; ++i) image[i] = file[i];
  const bool song = fw::modSongLength(image) != 0;
  const uint32_t ring = fw::modBlockBytes(fw::kModRingBytes);
  const uint32_t header = fw::modBlockBytes(fw::kModImageBytes);
  const fw::ModHeapPlan player = fw::modPlanHeap(image, kHeapBytes - ring - header);
  HeapPlan plan;
  plan.blocks.push_back({"ring", 0, ring});
  uint32_t room = kHeapBytes - ring;
  if (player.keepHeader) {
    plan.blocks.push_back({"header", 0, header});
    room -= header;
  }
  plan.streams = player.streams;
  plan.sampleRoom = room - (song ? fw::modBlockBytes(fw::kModPatternBytes) : 0);
  plan.fits = true;
  for (uint32_t i = 0; i < fw::kModNumSamples; ++i) {
    const uint32_t length = fw::modSampleHeader(image, i).iLength;
    plan.sampleBytes += length;
    if (length == 0) continue;
    const bool placed = (player.placed & (1u << i)) != 0;
    plan.blocks.push_back({"sample", i + 1, fw::modBlockBytes(length), placed});
    plan.fits = plan.fits && placed;
  }
  if (plan.streams) {
    for (uint32_t c = 0; c < fw::kNumChannels; ++c) plan.blocks.push_back({"window", 0, fw::modBlockBytes(player.windowBytes)});
  }
  if (song) plan.blocks.push_back({"pattern", 0, fw::modBlockBytes(fw::kModPatternBytes)});
  for (const HeapBlock& b : plan.blocks) plan.total += b.bytes;
  return plan;
}

// Sample numbers the player leaves without a heap block, in order: they
// stream from the card when the plan streams, else (a song without rows,
// which plays nothing) they stay silent.
inline std::vector<uint32_t> unplacedSamples(const HeapPlan& plan) {
  std::vector<uint32_t> unplaced;
  for (const HeapBlock& b : plan.blocks) {
    if (!b.placed) unplaced.push_back(b.number);
  }
  return unplaced;
}

}  // namespace tools
