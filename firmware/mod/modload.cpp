// The module loader: header, layout, the heap plan's blocks and the samples.
#include "firmware/mod/modload.h"

#include "firmware/console/debug.h"
#include "firmware/memory/heap.h"
#include "firmware/mod/modplan.h"
#include "firmware/storage/efs.h"

namespace fw {

constinit ModHeader* mod = nullptr;
constinit SongTable song = {};
constinit SampleInfo sample[kModNumSamples] = {};
constinit uint32_t iPatternPtr = 0;
constinit uint32_t iSampleData = 0;
constinit uint32_t iNumPatterns = 0;
constinit uint8_t* Pattern = nullptr;
constinit uint8_t* pWindowBuffer[kNumChannels] = {};
constinit uint16_t iWindowBytes = kStreamWindowBytes;
constinit uint32_t iStreamStepMost = kStreamStepMax;
constinit uint8_t* pSampleRoom = nullptr;
constinit uint32_t iSampleRoomBytes = 0;

namespace {

// Largest pattern number among the first `count` order entries, plus one.
uint32_t patternsUsed(const uint8_t* image, uint32_t count) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v = image[kModOrderTableAt + i];
    if (v >= n) n = v + 1;
  }
  return n;
}

// The next length bytes of the room beyond the heap, or null.
uint8_t* takeRoom(uint32_t length) {
  if (length > iSampleRoomBytes) return nullptr;
  uint8_t* p = pSampleRoom;
  pSampleRoom += length;
  iSampleRoomBytes -= length;
  return p;
}

void freeBlock(uint8_t*& p) {
  if (p != nullptr) free(p);
  p = nullptr;
}

// Takes the four windows of `bytes` each; none when one does not fit.
bool takeWindows(uint32_t bytes) {
  iWindowBytes = static_cast<uint16_t>(bytes);
  for (uint8_t*& w : pWindowBuffer) {
    w = static_cast<uint8_t*>(malloc(bytes));
    if (w == nullptr) {
      for (uint8_t*& taken : pWindowBuffer) freeBlock(taken);
      return false;
    }
  }
  return true;
}

// Loads every sample the plan gives a block into it. The image goes back to
// the heap first when the plan says so; samples left without a block stream
// from the card through the windows, which are taken next (a host render
// with room beyond the heap puts exactly those there). Whichever samples the
// plan picks, their blocks come in sample order from one free heap, so the
// plan's room is the free run where the next allocation starts.
void loadSamples(uint32_t offset) {
  for (uint32_t i = 0; i < kModNumSamples; ++i) modReadSampleHeader(mod->bytes, i);
  const ModHeapPlan plan = modPlanHeap(mod->bytes, freeSpace(pFreeHeap));
  if (!plan.keepHeader) {
    // The image is the block just below the free rest: given back, it joins it.
    free(mod);
    mod = nullptr;
  }
  iSampleData = offset;
  uint32_t streamed = 0;
  for (uint32_t i = 0; i < kModNumSamples; ++i) {
    SampleInfo& s = sample[i];
    s.pData = nullptr;
    s.bStreams = 0;
    if (s.iLength == 0) continue;
    if ((plan.placed & (1u << i)) != 0) {
      s.pData = static_cast<uint8_t*>(malloc(s.iLength));
    } else if (plan.streams) {
      s.bStreams = 1;
      ++streamed;
    } else if (pSampleRoom == nullptr) {
      lpc2000_debug_printf("Out of memory.\n");
    }
    if (s.pData == nullptr && pSampleRoom != nullptr) s.pData = takeRoom(s.iLength);
    if (s.pData != nullptr) modRead(offset, s.iLength, s.pData);
    offset += s.iLength;
  }
  if (!plan.streams) return;
  iStreamStepMost = modStreamStepMost(plan.windowBytes);
  if (pSampleRoom == nullptr && takeWindows(plan.windowBytes))
    lpc2000_debug_printf("Streaming %u samples from the card.\n", streamed);
}

}  // namespace

bool loadModule(const char* path) {
  mod = static_cast<ModHeader*>(malloc(kModImageBytes));
  if (mod == nullptr) return false;
  for (uint8_t& b : mod->bytes) b = 0;
  if ((file_fopen(&fp, &efs.volume, path, 'r') & 0xFF) != 0) return false;
  file_read(&fp, kModHeaderBytes, mod->bytes);
  modTakeSong(mod->bytes);
  iPatternPtr = fp.position;
  mod->bytes[kModTitleEnd] = 0;
  mod->bytes[kModHeaderBytes] = 0;
  lpc2000_debug_printf("Title: [%s] Type: [%s]\n", reinterpret_cast<const char*>(mod->bytes),
                       reinterpret_cast<const char*>(mod->bytes + kModTypeAt));
  iNumPatterns = modCountPatterns(mod->bytes, iPatternPtr, fp.size);
  lpc2000_debug_printf("Num Patterns: %u Num Orders: %u\n", iNumPatterns,
                       modSongLength(mod->bytes));
  uint32_t sampleData = iPatternPtr + iNumPatterns * kModPatternBytes;
  lpc2000_debug_printf("PatternPtr: %X SamplePtr: %X\n", iPatternPtr, sampleData);
  loadSamples(sampleData);
  // The pattern buffer comes last: a song without rows reads none.
  if (song.iLength != 0) Pattern = static_cast<uint8_t*>(malloc(kModPatternBytes));
  return true;
}

void releaseModule() {
  if (mod != nullptr) {
    free(mod);
    mod = nullptr;
  }
  for (SampleInfo& s : sample) freeBlock(s.pData);
  for (uint8_t*& w : pWindowBuffer) freeBlock(w);
  freeBlock(Pattern);
}

// Trackers keep the patterns of order entries beyond a shortened song, so the
// whole table counts, unless the file is too short to hold that many.
uint32_t modCountPatterns(const uint8_t* image, uint32_t patternPtr, uint32_t fileSize) {
  uint32_t songLength = modSongLength(image);
  if (songLength == 0) return 0;
  uint32_t all = patternsUsed(image, kModMaxOrders);
  uint64_t needed = uint64_t{patternPtr} + uint64_t{all} * kModPatternBytes + modSampleBytes(image);
  if (needed <= fileSize) return all;
  return patternsUsed(image, songLength);
}

void modTakeSong(const uint8_t* image) {
  song.iLength = static_cast<uint8_t>(modSongLength(image));
  for (uint32_t i = 0; i < kModMaxOrders; ++i) song.iOrders[i] = image[kModOrderTableAt + i];
}

void modReadSampleHeader(const uint8_t* image, uint32_t i) {
  const SampleHeader h = modSampleHeader(image, i);
  SampleInfo& s = sample[i];
  s.iFinetune = h.iFinetune;
  s.iVolume = h.iVolume;
  s.iLength = h.iLength;
  s.iLoopStart = h.iLoopStart;
  s.iLoopEnd = h.iLoopEnd;
}

}  // namespace fw
