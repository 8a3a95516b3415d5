// The heap plan of one module: which samples get a block, whether the header
// image stays, and the stream windows' size. One pure function of the header
// and the free room, followed by the loader and shown by the tools.
#pragma once

#include <cstdint>

#include "firmware/mod/modformat.h"

namespace fw {

// Bytes of one channel's stream window, at least: more than a frame's
// largest advance (82 at period 1), room for a whole short loop, and a card
// block's half with the two bytes a sequential refill keeps, so that refills
// start on a half block. The windows take what the samples leave, up to a
// whole block and the 256 bytes a refill may keep (320 frames at period 113
// are 228): a card read costs a block however few bytes it keeps, so a
// window that holds the rest of one block and the whole next reads each
// block once.
inline constexpr uint32_t kStreamWindowBytes = 258;
inline constexpr uint32_t kStreamWindowMost = 768;

inline constexpr uint32_t kStepFracBits = 16;
// Frames a refill between passes makes sure of: two passes of 128, so that
// when all four channels run low together the last refill may wait a pass;
// the bytes of these (228 at period 113) and a whole block fit the largest
// window, so each refill still reads a block and keeps all of it.
inline constexpr uint32_t kAheadFrames = 320;
// One sample byte a frame: four channels at that step are 345 block reads a
// second, which a card at 500 us still keeps up with.
inline constexpr uint32_t kStreamStepMax = 1u << kStepFracBits;

// The fastest a channel on a streamed sample steps with windows of `bytes`
// (16.16, bytes a frame): one byte a frame, and no more than lets the
// refill's 320 frames fit the window beside the two bytes a refill keeps
// (0.8 in the smallest window). A faster note would outrun the card.
inline constexpr uint32_t modStreamStepMost(uint32_t bytes) {
  const uint32_t fed = ((bytes - 2) << kStepFracBits) / kAheadFrames;
  return fed < kStreamStepMax ? fed : kStreamStepMax;
}

// Heap bytes the four stream windows take at least.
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
  const bool hasRows = modSongLength(image) != 0;
  for (uint32_t i = 0; i < kModNumSamples; ++i) {
    const uint32_t length = modSampleHeader(image, i).iLength;
    if (length == 0) continue;
    if (!modSampleGetsBlock(length, room, hasRows)) return false;
    room -= modBlockBytes(length);
  }
  return true;
}

// The note a streamed sample is priced by: period 214 plays 16,727 bytes a
// second, 122 of them in the refill's 320 frames. Lower notes cost fewer
// reads, but in the same proportions.
inline constexpr uint32_t kCostBytes = 16727;
inline constexpr uint32_t kCostNeed = 122;
inline constexpr uint32_t kCardBlockBytes = 512;

// Card reads, in sixteenths, that a second of that note costs when sample h
// streams through windows of `window` bytes: the note's first read; the
// bytes it takes from the card (of a loop the window holds, only those up to
// its end), a whole block a read only when the block and the refill's bytes
// fit the window, else what the window has room for; and a read at each wrap
// of a loop. A loop the window cannot hold reads its start again there; one
// it holds is refilled between passes at every chance all the same, which
// keeps the processor as busy.
inline constexpr uint32_t modStreamCost(const SampleHeader& h, uint32_t window) {
  const uint32_t fed = window - kCostNeed - 2;
  const uint32_t perRead = fed < kCardBlockBytes ? fed : kCardBlockBytes;
  const uint32_t loopEnd = h.iLoopEnd < h.iLength ? h.iLoopEnd : h.iLength;
  const uint32_t loop = h.iLoopEnd != 0 && h.iLoopStart < loopEnd ? loopEnd - h.iLoopStart : 0;
  uint32_t bytes = loop > window ? kCostBytes : loop != 0 ? loopEnd : h.iLength;
  if (bytes > kCostBytes) bytes = kCostBytes;
  return 16 + (bytes << 4) / perRead + (loop != 0 ? (kCostBytes << 4) / loop : 0);
}

// Card reads a second of the samples left out of `placed`, a note on each,
// through windows of `window` bytes.
inline constexpr uint32_t modStreamedCost(const uint8_t* image, uint32_t placed, uint32_t window) {
  uint32_t cost = 0;
  for (uint32_t i = 0; i < kModNumSamples; ++i) {
    const SampleHeader h = modSampleHeader(image, i);
    if (h.iLength != 0 && (placed & (1u << i)) == 0) cost += modStreamCost(h, window);
  }
  return cost;
}

struct ModHeapPlan {
  bool keepHeader;       // the header image keeps its block
  bool streams;          // samples without a block stream from the card
  uint32_t placed;       // bit i: sample i + 1 gets a heap block
  uint32_t windowBytes;  // each stream window's bytes, when it streams
};

// The samples that get a block when some must stream, and the windows they
// leave: one at a time, the sample whose block saves the most card reads per
// heap byte (short loops first), while one saves any and fits beside the
// pattern buffer and the windows' least room. The saving is net of what the
// block costs the samples still streaming: it shrinks the windows, and a
// window that cannot hold a card block beside the refill's bytes reads each
// block more than once, one that cannot hold a loop reads its start again at
// every wrap.
inline constexpr void modPlaceByCost(const uint8_t* image, uint32_t room, ModHeapPlan& plan) {
  uint32_t cost = modStreamedCost(image, 0, modStreamWindowBytes(room));
  for (;;) {
    uint32_t pick = kModNumSamples, pickSaving = 0, pickBytes = 1;
    for (uint32_t i = 0; i < kModNumSamples; ++i) {
      const uint32_t length = modSampleHeader(image, i).iLength;
      const uint32_t bytes = modBlockBytes(length);
      if (length == 0 || (plan.placed & (1u << i)) != 0 || !modSampleGetsBlock(length, room, true, true)) continue;
      const uint32_t with = modStreamedCost(image, plan.placed | (1u << i), modStreamWindowBytes(room - bytes));
      if (with < cost && (cost - with) * pickBytes > pickSaving * bytes) {
        pick = i;
        pickSaving = cost - with;
        pickBytes = bytes;
      }
    }
    if (pick == kModNumSamples) break;
    plan.placed |= 1u << pick;
    room -= pickBytes;
    cost -= pickSaving;
  }
  plan.windowBytes = modStreamWindowBytes(room);
}

// The plan for a header image when `room` heap bytes are free beside the
// ring and the header image. When not every sample fits, the image goes back
// first (the song table keeps what the sequencer needs of it); if the samples
// still do not all fit, the samples are placed by what their streaming costs
// and the windows share what they leave. Otherwise every sample that fits
// takes a block in order: all of them, or, in a song without rows, which
// plays nothing, those that fit (the others only stay silent).
inline constexpr ModHeapPlan modPlanHeap(const uint8_t* image, uint32_t room) {
  const bool hasRows = modSongLength(image) != 0;
  ModHeapPlan plan{true, false, 0, kStreamWindowBytes};
  if (hasRows && !modSamplesFit(image, room)) {
    plan.keepHeader = false;
    room += modBlockBytes(kModImageBytes);
    plan.streams = !modSamplesFit(image, room);
  }
  if (plan.streams) {
    modPlaceByCost(image, room, plan);
    return plan;
  }
  for (uint32_t i = 0; i < kModNumSamples; ++i) {
    const uint32_t length = modSampleHeader(image, i).iLength;
    if (length == 0 || !modSampleGetsBlock(length, room, hasRows)) continue;
    plan.placed |= 1u << i;
    room -= modBlockBytes(length);
  }
  return plan;
}

}  // namespace fw
