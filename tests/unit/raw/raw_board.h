// What surrounds the RAW player in these tests: a card of sectors behind a
// block layer with a fixed latency in frames, a heap that can refuse, the
// controls, and the DAC's data port. Frames pass on each doIdle and relax.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace raw {

struct Frame {
  uint16_t word;
  bool playing;   // sent by DAC_ISR rather than the silent handler
};

struct Board {
  // Card and file.
  std::map<uint32_t, std::vector<uint8_t>> sectors;   // missing sectors read as 0xEE
  uint32_t firstSector = 1000;
  uint32_t fileSize = 0;
  int openResult = 0;
  std::vector<uint32_t> addressOffsets;
  int opens = 0, closes = 0;
  // Block layer.
  uint32_t latencyFrames = 20;
  std::vector<uint32_t> polledReads, begunReads;
  int inFlight = -1;   // frames left for the block in flight, -1 when idle
  uint8_t* destination = nullptr;
  uint32_t inFlightSector = 0;
  int32_t bytesLeft = 0;
  // Heap.
  int failMalloc = -1;   // index of the malloc that fails
  int mallocs = 0;
  std::vector<void*> live;
  std::vector<void*> freed;
  uint32_t heapReportFrames = 0;   // frames that pass while the heap map prints
  // Controls.
  uint32_t polls = 0;
  uint32_t exitAtPoll = 0;   // 0: never
  uint32_t battery = 0x9000;
  uint32_t battReads = 0;
  uint32_t battReadsAtExit = 0;   // loop cycles finished when exitAtPoll came
  // DAC.
  std::vector<Frame> frames;

  void frame();
  std::vector<uint16_t> played() const;
};

Board& board();
// Events go into the fake console's transcript as "<what>".
void mark(const std::string& what);
Board& resetBoard();
// Sector content: sample i of sector s is a value fixed by both, with the
// first sample given.
std::vector<uint8_t> sectorWith(uint32_t s, uint16_t firstSample);

}  // namespace raw
