// Samples that get no heap block play from the card through a small window
// per channel; the mixer reads them at the same positions as a heap sample.
#pragma once

#include <cstdint>

#include "firmware/mod/mixer.h"

namespace fw {

// Bytes of one channel's window, at least: more than a frame's largest
// advance (82 at period 1), room for a whole short loop, and a card block's
// half with the two bytes a sequential refill keeps, so that refills start on
// a half block. The windows take what the samples leave, up to a whole block
// and the 256 bytes a refill may keep (320 frames at period 113 are 228): a
// card read costs a block however few bytes it keeps, so a window that holds
// the rest of one block and the whole next reads each block once.
inline constexpr uint32_t kStreamWindowBytes = 258;
inline constexpr uint32_t kStreamWindowMost = 768;
inline constexpr int8_t kNoStream = -1;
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
// Bytes of each window while a module streams.
extern uint16_t iWindowBytes;
// modStreamStepMost of the windows, set by the loader when a module streams.
extern uint32_t iStreamStepMost;
// File offset of sample 1's data; the others follow in order.
extern uint32_t iSampleData;
// Memory beyond the heap where samples without a heap block go, taken in
// order (a host render "with room for every sample"); none on the player.
extern uint8_t* pSampleRoom;
extern uint32_t iSampleRoomBytes;

// Takes four windows of `bytes` from the heap; false (and none taken) when they do not fit.
bool openStreams(uint32_t bytes);
// Gives the windows back and unbinds every channel.
void closeStreams();
// The data pointer SetSample gives a channel for sample i: its heap block, a
// window of the card for a sample that streams, or null when it has neither.
uint8_t* bindSample(const ChannelState& ch, uint32_t i);
// Between passes: the rows of a pattern the sequencer has moved on to, or
// else refills the first window that the next pass would leave, or else reads
// ahead the first bytes of a note the next row starts on a streamed sample;
// one card read at most (a pattern's three), so that the pass itself seldom
// waits for the card.
void readBetweenPasses();
// mixChannel for a channel bound to its window (streamWindow's iSample set):
// the block is mixed in parts that each stay inside the window, refilled
// from the card between them.
bool mixStreamed(ChannelState& c, uint16_t* out, uint32_t n, bool store);

}  // namespace fw
