// A module loaded the way playMOD loads it, without the playback loop, so a
// test can step the sequencer tick by tick and look at the channels.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "firmware/audio/audio.h"
#include "firmware/mod/effects.h"
#include "firmware/mod/mixer.h"
#include "firmware/mod/mixpass.h"
#include "firmware/mod/modload.h"
#include "firmware/mod/modplay.h"
#include "firmware/mod/music.h"
#include "firmware/player/stop.h"
#include "tools/modgen/modgen.h"
#include "tools/modrender/shim.h"

namespace modtest {

inline uint16_t ring[512];

// Loads a module through the player's own loader, with room beyond the heap
// for samples the heap cannot hold, and starts the song.
inline void load(const modgen::Module& m) {
  static std::vector<uint8_t> room(1 << 20);
  fw::releaseModule();
  modhost::setFile(modgen::write(m));
  modhost::resetCapture();
  fw::pSampleRoom = room.data();
  fw::iSampleRoomBytes = static_cast<uint32_t>(room.size());
  const bool loaded = fw::loadModule("TEST.MOD");
  fw::pSampleRoom = nullptr;
  fw::iSampleRoomBytes = 0;
  ASSERT_TRUE(loaded);
  audioRing.audioSize = 512;
  audioRing.audioBuffer = ring;
  fw::iPlayFrequency = 44100;
  fw::initMixer();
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
