// A module loaded the way playMOD loads it, without the playback loop, so a
// test can step the sequencer tick by tick and look at the channels.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware/audio/audio.h"
#include "firmware/mod/effects.h"
#include "firmware/mod/mixer.h"
#include "firmware/mod/modplay.h"
#include "firmware/mod/music.h"
#include "firmware/player/stop.h"
#include "tools/modgen/modgen.h"
#include "tools/modrender/shim.h"

namespace modtest {

inline fw::ModHeader image;
inline uint16_t ring[512];
inline uint8_t patternBuffer[1024];
inline std::vector<std::vector<uint8_t>> sampleData;

// Loads a module image into the player's globals and starts the song.
inline void load(const modgen::Module& m) {
  std::vector<uint8_t> bytes = modgen::write(m);
  std::memset(image.bytes, 0, sizeof image.bytes);
  std::memcpy(image.bytes, bytes.data(), std::min<size_t>(bytes.size(), fw::kModHeaderBytes));
  image.bytes[fw::kModTitleEnd] = 0;
  fw::mod = &image;
  fw::modTakeSong(image.bytes);
  fw::iPatternPtr = fw::kModHeaderBytes;
  fw::iNumPatterns = fw::modCountPatterns(image.bytes, fw::iPatternPtr, static_cast<uint32_t>(bytes.size()));
  uint32_t offset = fw::iPatternPtr + fw::iNumPatterns * fw::kModPatternBytes;
  sampleData.assign(fw::kModNumSamples, {});
  for (uint32_t i = 0; i < fw::kModNumSamples; ++i) {
    fw::modReadSampleHeader(image.bytes, i);
    fw::SampleInfo& s = fw::sample[i];
    s.pData = nullptr;
    if (s.iLength == 0) continue;
    sampleData[i].assign(s.iLength, 0);
    for (uint32_t k = 0; k < s.iLength && offset + k < bytes.size(); ++k) sampleData[i][k] = bytes[offset + k];
    s.pData = sampleData[i].data();
    offset += s.iLength;
  }
  modhost::setFile(std::move(bytes));
  audioRing.audioSize = 512;
  audioRing.audioBuffer = ring;
  fw::iPlayFrequency = 44100;
  fw::initMixer();
  fw::Pattern = patternBuffer;
  fw::initMusic();
  fw::bExit = 0;
}

// Runs n ticks of the sequencer.
inline void ticks(int n) {
  for (int i = 0; i < n; ++i) fw::FrameInterrupt();
}

// Runs the six lead-in effect ticks and the row tick of row 0.
inline void toFirstRow() { ticks(7); }

// A module of one pattern whose cells the test fills in.
inline modgen::Module oneNote(std::vector<int8_t> data = modgen::square(64, 16), bool loop = true) {
  modgen::Module m;
  m.orders = {0};
  m.patterns.resize(1);
  m.samples[0].data = std::move(data);
  if (loop) m.samples[0].loopLength = static_cast<uint32_t>(m.samples[0].data.size());
  return m;
}

inline void put(modgen::Module& m, int row, int ch, int period, int smp, int effect = 0, int param = 0,
                int pattern = 0) {
  m.patterns[static_cast<size_t>(pattern)].rows[static_cast<size_t>(row)][static_cast<size_t>(ch)] =
      modgen::Cell{static_cast<uint16_t>(period), static_cast<uint8_t>(smp), static_cast<uint8_t>(effect),
                   static_cast<uint8_t>(param)};
}

inline bool playing(int ch) { return (fw::Channel[ch].flags & fw::kChannelPlaying) != 0; }

}  // namespace modtest
