#include "tools/common/songwalk.h"

#include <string>
#include <unordered_set>

#include "firmware/audio/audio.h"
#include "firmware/mod/mixer.h"
#include "firmware/mod/modload.h"
#include "firmware/mod/music.h"
#include "firmware/mod/samplestream.h"
#include "firmware/player/stop.h"

namespace tools {
namespace {

constexpr uint32_t kRate = 44100;
// Far beyond any real song (some 70 hours at speed 6), short of memory trouble.
constexpr uint32_t kMaxRowTicks = 2'000'000;

template <class T>
void put(std::string& key, const T& v) {
  key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// The pattern-loop state; the one place that knows its shape.
void putLoopState(std::string& key) {
  put(key, fw::iLoopRow);
  put(key, fw::iLoopCount);
}

// Everything of the sequencer that decides which row comes next and how long
// it lasts; the channels do not change the song's course.
std::string songState() {
  std::string key;
  put(key, fw::iOrder);
  put(key, fw::iRow);
  put(key, fw::iPattern);
  put(key, fw::iTempoPeriod);
  put(key, fw::iPatternDelay);
  put(key, fw::iFramePeriod);
  putLoopState(key);
  return key;
}

}  // namespace

SongWalk walkSong(const uint8_t* header, uint64_t fileSize) {
  static fw::ModHeader image;
  alignas(4) static uint8_t pattern[fw::kModPatternBytes];
  for (uint32_t i = 0; i < fw::kModImageBytes; ++i) image.bytes[i] = i < fw::kModHeaderBytes ? header[i] : 0;
  fw::ModHeader* const savedMod = fw::mod;
  // The walk drives the channels; a render after it must start from the
  // channels as the player finds them (effect memories, finetunes).
  struct Saved {
    fw::ChannelState channels[fw::kNumChannels];
    fw::StreamWindow windows[fw::kNumChannels];
  } saved;
  for (uint32_t c = 0; c < fw::kNumChannels; ++c) {
    saved.channels[c] = fw::Channel[c];
    saved.windows[c] = fw::streamWindow[c];
  }
  fw::mod = &image;
  fw::iPatternPtr = fileSize < fw::kModHeaderBytes ? static_cast<uint32_t>(fileSize) : fw::kModHeaderBytes;
  for (uint32_t i = 0; i < fw::kModNumSamples; ++i) fw::modReadSampleHeader(image.bytes, i);
  fw::modTakeSong(image.bytes);
  fw::audioFrequency(kRate);
  fw::Pattern = pattern;
  fw::iPatternDelay = 0;
  fw::bExit = 0;
  fw::initMusic();

  SongWalk w;
  std::unordered_set<std::string> seen;
  while (fw::bExit == 0) {
    if (fw::iTempoCount >= fw::iTempoPeriod) {
      if (++w.rowTicks > kMaxRowTicks) {
        w.end = SongWalk::End::TooLong;
        break;
      }
      if (!seen.insert(songState()).second) {
        w.end = SongWalk::End::NeverEnds;
        w.backOrder = fw::iOrder;
        w.backRow = fw::iRow;
        break;
      }
    }
    // A tick lasts the tick length set when the tick before it ran.
    w.frames += fw::iFramePeriod;
    fw::FrameInterrupt();
  }
  fw::Pattern = nullptr;
  fw::iPatternDelay = 0;
  fw::bExit = 0;
  fw::mod = savedMod;
  for (uint32_t c = 0; c < fw::kNumChannels; ++c) {
    fw::Channel[c] = saved.channels[c];
    fw::streamWindow[c] = saved.windows[c];
  }
  return w;
}

}  // namespace tools
