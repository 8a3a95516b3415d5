// The audio output of the real image in lpc-sim: the DAC's set-up words, the
// sample interrupt's rate, silence between files, and the frame clock
// aligned to the board's divider whatever its power-up phase.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/system/audio/json.h"
#include "tests/system/audio/wav.h"
#include "tests/system/common/systest.h"
#include "tests/unit/storage/image.h"

namespace {

using audiotest::Json;
using testimage::Bytes;
using testimage::Image;

constexpr double kFrameRate = 44100;
// A 16.9344 MHz crystal of the usual grade; the simulated one is exact.
constexpr double kCrystalPpm = 50;

// Statistics of a run of `seconds` with `extra` options; fails on a bad run.
Json runStats(const std::string& tag, const std::vector<std::string>& extra, double seconds,
              std::string* console = nullptr) {
  systest::ScratchDir dir("audio-" + tag);
  std::vector<std::string> args = {systest::playerElf(), "--seconds", std::to_string(seconds),
                                   "--stats", dir.file("stats.json")};
  args.insert(args.end(), extra.begin(), extra.end());
  auto r = systest::runSim(args, dir);
  EXPECT_EQ(r.status, 0) << r.errors;
  if (console) *console = r.console;
  bool ok = false;
  Json stats = audiotest::parseJson(systest::readFile(dir.file("stats.json")), &ok);
  EXPECT_TRUE(ok) << "statistics unreadable";
  return stats;
}

// Calls of the named function in the profile, 0 if it is not listed.
double calls(const Json& stats, const std::string& name) {
  for (const Json& f : stats["functions"].items)
    if (f["name"].text == name) return f["calls"].number;
  return 0;
}

// Little-endian 16-bit samples, all `value`.
Bytes constantRaw(int16_t value, size_t frames) {
  Bytes b;
  for (size_t i = 0; i < frames; ++i) {
    b.push_back(static_cast<uint8_t>(value));
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8));
  }
  return b;
}

TEST(AudioOutput, BootWritesVolumeAndFormatToTheDacInOrder) {
  std::string console;
  Json stats = runStats("dacwords", {}, 0.3, &console);
  const Json& writes = stats["dac"]["writes"];
  struct Word {
    unsigned word, reg, value;
  };
  const Word expected[] = {{0x0119, 1, 25}, {0x0219, 2, 25}, {0x0305, 3, 5}};
  ASSERT_EQ(writes.size(), 3u) << "nothing else writes the DAC without a card";
  double last = 0;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(writes[i]["word"].number, expected[i].word) << i;
    EXPECT_EQ(writes[i]["register"].number, expected[i].reg) << i;
    EXPECT_EQ(writes[i]["value"].number, expected[i].value) << i;
    EXPECT_GT(writes[i]["at"].number, last) << i;
    last = writes[i]["at"].number;
  }
  EXPECT_EQ(console.find("DAC SYNC NOT ACQUIRED"), std::string::npos);
}

// Without a card the board sends silence for good after the mount failure:
// frames and silent-handler calls over two steady seconds.
TEST(AudioOutput, SampleInterruptRunsAt44100PerSecond) {
  systest::ScratchDir dir("audio-rate");
  Json early = runStats("rate1", {"--wav", dir.file("early.wav")}, 1.0);
  Json late = runStats("rate3", {}, 3.0);
  auto wav = audiotest::readWav(systest::readFile(dir.file("early.wav")));
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.samples.size(), early["dac"]["frames"].number);
  EXPECT_EQ(audiotest::runs(wav.samples).size(), 1u) << "nothing but silence";
  EXPECT_EQ(wav.samples.at(0), 0);
  const double seconds = late["time"]["seconds"].number - early["time"]["seconds"].number;
  ASSERT_NEAR(seconds, 2.0, 0.001);
  const double tolerance = kFrameRate * seconds * kCrystalPpm * 1e-6 + 1;
  const double frames = late["dac"]["frames"].number - early["dac"]["frames"].number;
  EXPECT_NEAR(frames, kFrameRate * seconds, tolerance);
  const double interrupts =
      calls(late, "DAC_Silent_ISR") - calls(early, "DAC_Silent_ISR");
  EXPECT_NEAR(interrupts, kFrameRate * seconds, tolerance);
  EXPECT_EQ(calls(late, "DAC_ISR"), 0) << "nothing played";
}

// Two RAW files of constant, non-zero samples: between them, and before the
// first, the DAC gets exact zeros and nothing else.
TEST(AudioOutput, DacReceivesSilenceBetweenFiles) {
  Image card("audio-gaps", {16, 16, 2, 0});
  constexpr int16_t kFirst = 4096, kSecond = -8192;
  card.put("ONE.RAW", constantRaw(kFirst, 8000));
  card.put("TWO.RAW", constantRaw(kSecond, 8000));
  systest::ScratchDir dir("audio-gaps");
  auto r = systest::runSim({systest::playerElf(), "--card", card.path(), "--seconds", "1.3",
                            "--wav", dir.file("out.wav")},
                           dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  auto wav = audiotest::readWav(systest::readFile(dir.file("out.wav")));
  ASSERT_TRUE(wav.ok);
  EXPECT_EQ(wav.rate, 44100u);
  EXPECT_EQ(wav.channels, 1u);
  auto runs = audiotest::runs(wav.samples);
  ASSERT_GE(runs.size(), 8u) << "two passes over both files";
  EXPECT_EQ(runs[0].value, 0) << "silence from audioInit to the first file";
  // Playing and silent stretches alternate: ONE, TWO, ONE, TWO...
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    const int16_t playing = (i / 2) % 2 == 0 ? kFirst : kSecond;
    EXPECT_EQ(runs[i].value, i % 2 == 0 ? 0 : playing) << "run " << i << " of " << runs[i].length;
    // 31 whole sectors: all but the last are heard, the last one just begun.
    if (i % 2 == 1) {
      EXPECT_GE(runs[i].length, 30u * 256) << "run " << i;
      EXPECT_LT(runs[i].length, 31u * 256) << "run " << i;
    }
  }
}

class Alignment : public ::testing::TestWithParam<uint64_t> {};

// The long status line (key space, while a file plays) shows TIMER2's capture
// of the frame reference: 63 when the frame clock is aligned with the board.
TEST_P(Alignment, FrameClockAlignsFromAnyPowerUpPhase) {
  const std::string seed = std::to_string(GetParam());
  Image card("audio-seed-" + seed, {16, 16, 2, 0});
  card.put("LONG.RAW", constantRaw(1000, 44100));
  systest::ScratchDir dir("audio-seed-" + seed);
  auto r = systest::runSim({systest::playerElf(), "--card", card.path(), "--seed", seed,
                            "--keys", "0.5:\\s", "--until", "Vol: 25\r\n", "--seconds", "2"},
                           dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.console.find("DAC SYNC NOT ACQUIRED"), std::string::npos) << r.console;
  EXPECT_NE(r.console.find(" CAP2.2: 63 MR1: 32 MR3: 63 Vol: 25\r\n"), std::string::npos)
      << r.console;
}

INSTANTIATE_TEST_SUITE_P(AudioOutput, Alignment,
                         ::testing::Values(1, 2, 3, 7, 255, 256, 511, 4242, 65537, 4000000007));

}  // namespace
