// Module loading and the playback loop.
#include "firmware/mod/modplay.h"

#include "firmware/audio/audio.h"
#include "firmware/console/debug.h"
#include "firmware/memory/heap.h"
#include "firmware/mod/mixer.h"
#include "firmware/mod/music.h"
#include "firmware/player/idle.h"
#include "firmware/player/stop.h"
#include "firmware/storage/disk.h"
#include "firmware/storage/efs.h"

namespace fw {

constinit ModHeader* mod = nullptr;
constinit SongTable song = {};
constinit SampleInfo sample[kModNumSamples] = {};
constinit uint32_t iPatternPtr = 0;
constinit uint32_t iNumPatterns = 0;

namespace {

constexpr uint32_t kPlayRate = 44100;
constexpr uint32_t kSampleLengthAt = 22;
constexpr uint32_t kSampleFinetuneAt = 24;
constexpr uint32_t kSampleVolumeAt = 25;
constexpr uint32_t kSampleLoopStartAt = 26;
constexpr uint32_t kSampleLoopLengthAt = 28;
// A loop of one word is the format's way of saying "no loop".
constexpr uint32_t kMinLoopBytes = 2;

// Big-endian 16-bit field of the image.
uint32_t ldBe16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }

const uint8_t* sampleHeader(const uint8_t* image, uint32_t i) {
  return image + kModSampleHeadersAt + kModSampleHeaderBytes * i;
}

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

// Loads every sample into its own block. When not all of them fit, the
// header image goes back to the heap first (the song table keeps what the
// sequencer needs of it); if they still do not, the samples left without a
// block stream from the card through the windows, whose room is kept. A song
// without rows plays nothing, so there a sample without a block only stays
// silent. The loader's blocks come in order from one free heap, so the room
// left is the free run where the next allocation starts.
void loadSamples(uint32_t offset) {
  const bool hasRows = song.iLength != 0;
  for (uint32_t i = 0; i < kModNumSamples; ++i) modReadSampleHeader(mod->bytes, i);
  bool streams = false;
  if (hasRows && pSampleRoom == nullptr && !modSamplesFit(mod->bytes, freeSpace(pFreeHeap))) {
    // The image is the block just below the free rest: given back, it joins it.
    streams = !modSamplesFit(mod->bytes, freeSpace(pFreeHeap) + modBlockBytes(kModImageBytes));
    free(mod);
    mod = nullptr;
  }
  iSampleData = offset;
  uint32_t streamed = 0;
  for (uint32_t i = 0; i < kModNumSamples; ++i) {
    SampleInfo& s = sample[i];
    s.pData = nullptr;
    if (s.iLength == 0) continue;
    if (modSampleGetsBlock(s.iLength, freeSpace(pFreeHeap), hasRows, streams)) {
      s.pData = static_cast<uint8_t*>(malloc(s.iLength));
    } else if (pSampleRoom != nullptr) {
      s.pData = takeRoom(s.iLength);
    } else if (streams) {
      ++streamed;
    } else {
      lpc2000_debug_printf("Out of memory.\n");
    }
    if (s.pData != nullptr) file_fread(&fp, offset, s.iLength, s.pData);
    offset += s.iLength;
  }
  if (streams && openStreams(modStreamWindowBytes(freeSpace(pFreeHeap)))) lpc2000_debug_printf("Streaming %u samples from the card.\n", streamed);
}

// Gives back every block of the playback, header image first.
void releaseAll() {
  if (mod != nullptr) {
    free(mod);
    mod = nullptr;
  }
  for (SampleInfo& s : sample) {
    if (s.pData != nullptr) {
      free(s.pData);
      s.pData = nullptr;
    }
  }
  closeStreams();
  if (Pattern != nullptr) {
    free(Pattern);
    Pattern = nullptr;
  }
  if (audioRing.audioBuffer != nullptr) free(audioRing.audioBuffer);
}

// Reads the header, lays out the file and loads the samples; false if the file is not open.
bool loadModule(const char* path) {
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
  return true;
}

}  // namespace

uint32_t modSongLength(const uint8_t* image) {
  uint32_t n = image[kModSongLengthAt];
  return n > kModMaxOrders ? kModMaxOrders : n;
}

uint32_t modSampleBytes(const uint8_t* image) {
  uint32_t total = 0;
  for (uint32_t i = 0; i < kModNumSamples; ++i) total += ldBe16(sampleHeader(image, i) + kSampleLengthAt) * 2;
  return total;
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
  const uint8_t* h = sampleHeader(image, i);
  SampleInfo& s = sample[i];
  s.iFinetune = h[kSampleFinetuneAt];
  s.iVolume = h[kSampleVolumeAt];
  s.iLength = ldBe16(h + kSampleLengthAt) * 2;
  s.iLoopStart = ldBe16(h + kSampleLoopStartAt) * 2;
  uint32_t loopLength = ldBe16(h + kSampleLoopLengthAt) * 2;
  if (loopLength > kMinLoopBytes) {
    s.iLoopEnd = s.iLoopStart + loopLength;
  } else {
    s.iLoopStart = 0;
    s.iLoopEnd = 0;
  }
}

void playMOD(const char* path) {
  bExit = 0;
  audioRing.audioSize = kModRingHalfwords;
  audioRing.audioBuffer = static_cast<uint16_t*>(malloc(kModRingBytes));
  mod = static_cast<ModHeader*>(malloc(kModImageBytes));
  // Without the ring or the header image there is nothing to play into or from.
  if (audioRing.audioBuffer != nullptr && mod != nullptr) {
    for (uint8_t& b : mod->bytes) b = 0;
    if (loadModule(path)) {
      audioFrequency(kPlayRate);
      initMixer();
      initMusic();
      printHeap(nullptr);
      audioStart();
      bExit = 0;
      // A card that no longer answers ends the file at once, as the RAW
      // player does: the pass then ends too and the card is looked for.
      do {
        if (doMix() == 0) readBetweenPasses();
        doIdle();
      } while (bExit == 0 && !diskLost());
      audioStop();
      lpc2000_debug_printf("Closing...\n");
      file_fclose(&fp);
    }
  }
  releaseAll();
}

}  // namespace fw
