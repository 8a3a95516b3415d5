#include "tests/unit/raw/raw_board.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "firmware/app/board.h"
#include "firmware/app/controls.h"
#include "firmware/audio/audio.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/memory/heap.h"
#include "firmware/storage/efs.h"
#include "firmware/stream/mmc.h"
#include "tests/unit/audio/support/fake_console.h"
#include "tests/unit/audio/support/fake_port.h"

namespace raw {
namespace {
Board theBoard;

void attachPort() {
  fake::Port& p = fake::reset();
  p.pins() = fw::board::LED_A.mask() | fw::board::LED_B.mask();
  p.onWrite[fw::chip::S0SPDR.addr] = [](uint32_t v) {
    const bool playing = fake::port().vectors[fw::chip::VICVectAddr3.addr] == &fw::DAC_ISR;
    theBoard.frames.push_back({static_cast<uint16_t>(v), playing});
  };
  p.onRelax = [] { theBoard.frame(); };
  p.vectors[fw::chip::VICVectAddr3.addr] = &fw::DAC_Silent_ISR;
}

void copySector(uint32_t s, uint8_t* to) {
  auto it = theBoard.sectors.find(s);
  if (it == theBoard.sectors.end()) std::memset(to, 0xEE, 512);
  else std::memcpy(to, it->second.data(), 512);
}
}  // namespace

Board& board() { return theBoard; }
void mark(const std::string& what) { fake::console().printed += "<" + what + ">"; }

Board& resetBoard() {
  fake::resetConsole();
  for (void* p : theBoard.live) std::free(p);
  theBoard = Board{};
  attachPort();
  return theBoard;
}

void Board::frame() {
  if (fw::chip::Isr isr = fake::port().vectors[fw::chip::VICVectAddr3.addr]) isr();
  if (inFlight > 0 && --inFlight == 0) {
    copySector(inFlightSector, destination);
    bytesLeft = 0;
    inFlight = -1;
  }
}

std::vector<uint16_t> Board::played() const {
  std::vector<uint16_t> out;
  for (const Frame& f : frames)
    if (f.playing) out.push_back(f.word);
  return out;
}

std::vector<uint8_t> sectorWith(uint32_t s, uint16_t firstSample) {
  std::vector<uint8_t> bytes(512);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint16_t v = i == 0 ? firstSample : static_cast<uint16_t>(s * 7919u + i * 263u);
    bytes[2 * i] = static_cast<uint8_t>(v);
    bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return bytes;
}

}  // namespace raw

namespace fw {
using raw::theBoard;

// Heap.
void* malloc(size_t size) {
  if (theBoard.mallocs++ == theBoard.failMalloc) return nullptr;
  void* p = std::malloc(size);
  theBoard.live.push_back(p);
  return p;
}
void free(void* block) {
  auto it = std::find(theBoard.live.begin(), theBoard.live.end(), block);
  if (it == theBoard.live.end()) {
    raw::mark("bad free");
    return;
  }
  theBoard.live.erase(it);
  theBoard.freed.push_back(block);
  raw::mark(block == audioBuffer ? "free ring" : "free read");
  std::free(block);
}
void printHeap(const char* label) {
  raw::mark(std::string("heap ") + label);
  for (uint32_t i = 0; i < theBoard.heapReportFrames; ++i) theBoard.frame();
}

// Card kit.
constinit CardFileSystem efs{};
constinit FileHandle fp{};
int file_fopen(FileHandle* file, Volume* volume, const char*, char mode) {
  ++theBoard.opens;
  if (file != &fp || volume != &efs.volume || mode != 'r') return -1;
  if (theBoard.openResult != 0) return theBoard.openResult;
  fp.position = 0;
  fp.size = theBoard.fileSize;
  return 0;
}
uint32_t file_getAddress(FileHandle*, uint32_t offset) {
  theBoard.addressOffsets.push_back(offset);
  return theBoard.firstSector;
}
int file_fclose(FileHandle*) {
  ++theBoard.closes;
  raw::mark("close");
  return 0;
}

// Block layer.
int SD_ReadBlock(uint32_t sector, uint8_t* destination, uint16_t count) {
  if (theBoard.inFlight >= 0) raw::mark("polled read under a block");
  theBoard.polledReads.push_back(sector);
  if (count == 512) raw::copySector(sector, destination);
  return 0;
}
int SD_BeginReadBlock(uint32_t sector, uint8_t* destination, uint16_t count) {
  while (theBoard.inFlight >= 0) theBoard.frame();
  theBoard.begunReads.push_back(sector);
  theBoard.destination = destination;
  theBoard.inFlightSector = sector;
  theBoard.bytesLeft = count;
  theBoard.inFlight = static_cast<int>(theBoard.latencyFrames);
  return 0;
}
int32_t SD_BytesLeftToRead() { return theBoard.bytesLeft; }

// Controls.
volatile int32_t bExit = 0;
void doIdle() {
  ++theBoard.polls;
  if (theBoard.exitAtPoll && theBoard.polls == theBoard.exitAtPoll) {
    bExit = 1;
    theBoard.battReadsAtExit = theBoard.battReads;
  }
  theBoard.frame();
}
uint32_t readBatt() {
  ++theBoard.battReads;
  return theBoard.battery;
}

}  // namespace fw
