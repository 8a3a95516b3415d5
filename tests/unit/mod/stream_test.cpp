// Streamed samples against the same module with room for every sample: the
// player's frames must not differ, whatever the window does in between
// (splits at its end, loop wraps, offsets, steps, sample changes), and at
// any partition of the output into passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/audio/audio.h"
#include "firmware/memory/heap.h"
#include "firmware/mod/modload.h"
#include "firmware/mod/modplan.h"
#include "firmware/mod/modplay.h"
#include "firmware/mod/music.h"
#include "firmware/mod/samplestream.h"
#include "tools/modgen/modgen.h"
#include "tools/modrender/shim.h"

namespace {

constexpr int16_t kFill = 31;  // the ring's fill value on the host

// Neighbouring bytes differ, so a byte read from the wrong place shows.
std::vector<int8_t> walk(uint32_t length, uint32_t seed) {
  std::vector<int8_t> d(length);
  uint32_t s = seed * 747796405u + 1;
  int v = 0;
  for (int8_t& b : d) {
    s = s * 1664525u + 1013904223u;
    v += static_cast<int>(s >> 27) - 16;
    v = v > 120 ? 240 - v : v < -120 ? -240 - v : v;
    b = static_cast<int8_t>(v);
  }
  return d;
}

struct Cell {
  int row, ch, period, sample, effect, param;
};

struct Case {
  const char* what;
  std::vector<std::pair<uint32_t, uint32_t>> samples;  // length, loop length (0: none; loops end the sample)
  std::vector<Cell> cells;
};

modgen::Module build(const Case& c) {
  modgen::Module m;
  m.orders = {0};
  m.patterns.resize(1);
  for (size_t i = 0; i < c.samples.size(); ++i) {
    modgen::Sample& s = m.samples[i];
    s.data = walk(c.samples[i].first, static_cast<uint32_t>(i + 1));
    s.loopLength = c.samples[i].second;
    s.loopStart = c.samples[i].first - c.samples[i].second;
    s.finetune = static_cast<uint8_t>(i * 5);
  }
  m.patterns[0].rows[0][1] = {0, 0, 0xF, 0x02};
  for (const Cell& x : c.cells)
    m.patterns[0].rows[static_cast<size_t>(x.row)][static_cast<size_t>(x.ch)] =
        modgen::Cell{static_cast<uint16_t>(x.period), static_cast<uint8_t>(x.sample),
                     static_cast<uint8_t>(x.effect), static_cast<uint8_t>(x.param)};
  return m;
}

std::vector<int16_t> render(const std::vector<uint8_t>& bytes, bool room, uint32_t framesPerIdle) {
  static std::vector<uint8_t> roomBytes(1 << 20);
  fw::pSampleRoom = room ? roomBytes.data() : nullptr;
  fw::iSampleRoomBytes = room ? static_cast<uint32_t>(roomBytes.size()) : 0;
  modhost::setFile(bytes);
  modhost::setFramesPerIdle(framesPerIdle);
  modhost::setFrameLimit(0);
  modhost::resetCapture();
  fw::playMOD("TEST.MOD");
  fw::pSampleRoom = nullptr;
  fw::iSampleRoomBytes = 0;
  modhost::setFramesPerIdle(1);
  return modhost::sent();
}

TEST(Streaming, SendsTheFramesItWouldWithRoomForEverySample) {
  const Case cases[] = {
      {"a long loop that wraps to a start outside the window", {{4000, 3900}}, {{0, 0, 113, 1, 0, 0}}},
      {"a short loop the window keeps", {{4000, 96}}, {{0, 0, 113, 1, 0, 0}, {0, 3, 57, 1, 0, 0}}},
      {"the storing channel ends mid-pass while others add",
       {{2400, 0}, {2600, 2000}},
       {{0, 0, 170, 1, 0, 0}, {0, 3, 254, 2, 0, 0}, {8, 2, 113, 1, 0, 0}, {20, 0, 226, 1, 0, 0}}},
      {"offsets inside, past the window and past the end",
       {{3000, 0}, {2800, 1000}},
       {{0, 0, 214, 1, 9, 5}, {6, 0, 214, 1, 9, 11}, {12, 0, 214, 1, 9, 0x20}, {18, 3, 160, 2, 9, 9},
        {24, 3, 160, 2, 9, 0x0A}}},
      {"steps far above a whole sample a frame", {{3000, 2000}, {2200, 0}},
       {{0, 0, 20, 1, 0, 0}, {0, 3, 3, 2, 0, 0}, {16, 3, 40, 2, 0, 0}}},
      {"sample changes without a note, retriggers and cuts",
       {{3000, 1200}, {2600, 0}, {2400, 300}},
       {{0, 0, 143, 1, 0, 0}, {4, 0, 0, 2, 0, 0}, {8, 0, 0, 3, 0xE, 0x92}, {12, 0, 0, 1, 0xE, 0xC1},
        {16, 3, 120, 3, 0, 0}, {17, 3, 0, 2, 0, 0}, {30, 3, 0, 0, 0x3, 0x08}}},
      {"four channels on one sample, a slide to the top",
       {{6000, 5000}},
       {{0, 0, 300, 1, 0, 0}, {0, 1, 113, 1, 0, 0}, {0, 2, 428, 1, 0x1, 0x20}, {0, 3, 640, 1, 0, 0}}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = modgen::write(build(c));
    const std::vector<int16_t> want = render(bytes, true, 1);
    ASSERT_GT(want.size(), 64u * 2 * 882) << c.what;
    for (uint32_t framesPerIdle : {1u, 7u, 50u}) {
      const std::vector<int16_t> got = render(bytes, false, framesPerIdle);
      EXPECT_NE(modhost::console().find("Streaming"), std::string::npos) << c.what;
      // Where no channel plays, a pass may begin on either side of the fill.
      auto silent = [](int16_t v) { return v == kFill || v == 0; };
      size_t first = 0;
      while (first < want.size() && first < got.size() &&
             (want[first] == got[first] || (silent(want[first]) && silent(got[first]))))
        ++first;
      EXPECT_EQ(first, want.size()) << c.what << ", " << framesPerIdle << " frames an idle call: first difference";
      EXPECT_EQ(*fw::pHeapBegin, 5120) << c.what << ": the heap whole after the file";
    }
  }
}

}  // namespace

namespace {

// The step a period gives a channel on no streamed sample.
uint32_t freeStep(int32_t period) {
  fw::ChannelState ch{};
  ch.iSample = -1;
  fw::iPlayFrequency = 44100;
  fw::SetPeriod(ch, period);
  return ch.iStep << 16 | ch.iStepFrac;
}

// A streamed channel steps no faster than the card feeds its window: one
// byte a frame, less in windows too small for the refill's 320 frames; a
// heap sample keeps its step, and a render with room for every sample limits
// the samples the player streams alike.
TEST(Streaming, AStreamedChannelsStepIsLimitedToWhatItsWindowCanFeed) {
  const uint32_t smallWindow = fw::modStreamStepMost(268 - 2);
  ASSERT_EQ(smallWindow, (264u << 16) / 320);
  const struct {
    const char* what;
    Case module;
    uint32_t step;
  } cases[] = {
      {"a heap sample at period 1", {"", {{64, 64}}, {{0, 0, 1, 1, 0, 0}}}, freeStep(1)},
      {"a streamed sample at period 1, windows of 766", {"", {{6000, 6000}}, {{0, 0, 1, 1, 0, 0}}}, 1u << 16},
      {"a streamed sample at period 428", {"", {{6000, 6000}}, {{0, 0, 428, 1, 0, 0}}}, freeStep(428)},
      {"a streamed sample at period 57, windows of 268 (three loops in the heap)",
       {"", {{770, 770}, {820, 820}, {400, 400}, {6000, 6000}}, {{0, 0, 57, 4, 0, 0}}}, smallWindow},
      {"a heap sample's fast note changed to a streamed sample",
       {"", {{64, 64}, {6000, 6000}}, {{0, 0, 20, 1, 0, 0}, {1, 0, 0, 2, 0, 0}}}, 1u << 16},
  };
  for (const auto& c : cases) {
    modgen::Module m = build(c.module);
    for (auto& s : m.samples) s.finetune = 0;
    const std::vector<uint8_t> bytes = modgen::write(m);
    for (const bool room : {false, true}) {
      modhost::setFrameLimit(0);
      render(bytes, room, 50);
      EXPECT_EQ(fw::Channel[0].iStep << 16 | fw::Channel[0].iStepFrac, c.step) << c.what << (room ? ", room" : "");
    }
  }
}

}  // namespace
