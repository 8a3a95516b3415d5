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

struct ModHeapPlan {
  bool keepHeader;       // the header image keeps its block
  bool streams;          // samples without a block stream from the card
  uint32_t placed;       // bit i: sample i + 1 gets a heap block
  uint32_t windowBytes;  // each stream window's bytes, when it streams
};

// The plan for a header image when `room` heap bytes are free beside the
// ring and the header image. When not every sample fits, the image goes back
// first (the song table keeps what the sequencer needs of it); if the samples
// still do not all fit, the windows keep their room, and later samples that
// still fit get theirs. A song without rows plays nothing: its samples
// without a block only stay silent.
inline constexpr ModHeapPlan modPlanHeap(const uint8_t* image, uint32_t room) {
  const bool hasRows = modSongLength(image) != 0;
  ModHeapPlan plan{true, false, 0, kStreamWindowBytes};
  if (hasRows && !modSamplesFit(image, room)) {
    plan.keepHeader = false;
    room += modBlockBytes(kModImageBytes);
    plan.streams = !modSamplesFit(image, room);
  }
  for (uint32_t i = 0; i < kModNumSamples; ++i) {
    const uint32_t length = modSampleHeader(image, i).iLength;
    if (length == 0 || !modSampleGetsBlock(length, room, hasRows, plan.streams)) continue;
    plan.placed |= 1u << i;
    room -= modBlockBytes(length);
  }
  if (plan.streams) plan.windowBytes = modStreamWindowBytes(room);
  return plan;
}

}  // namespace fw
