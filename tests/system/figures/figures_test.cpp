// lpc-sim's figures stay what they were: a pinned player image (its ELF with
// symbols, no debug sections) runs on a card made here and must report the
// statistics, console text and audio the simulator gave when pinned/ was made.
// The image is pinned, not the current build, so firmware changes do not move
// these figures; only a change in the simulator's timing or accounting can.
// Never regenerate the golden files to make a simulator change pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/system/common/json.h"
#include "tests/system/common/systest.h"

namespace {

using systest::Json;

const std::string kPinned = systest::sourceDir() + "/tests/system/figures/pinned";

// The run the golden files were made from; the console input and presses
// reach the UART and button paths (a full mix, a volume step, a skip).
const std::vector<std::string> kRun = {kPinned + "/player.elf", "--seconds", "24",
                                       "--press", "4-4.2:up 18-18.3:next",
                                       "--keys", "2:a 9:a"};

// A signed triangle wave of 160 sectors: the RAW player's path.
std::string toneRaw() {
  std::string b;
  for (int i = 0; i < 160 * 512 / 2; ++i) {
    const int p = i % 100;
    const auto v = static_cast<uint16_t>((p < 50 ? p : 100 - p) * 480 - 12000);
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
  }
  return b;
}

std::string makeCard(const systest::ScratchDir& dir) {
  systest::writeFile(dir.file("TONE.RAW"), toneRaw());
  const std::string card = dir.file("card.img");
  systest::makeCard(card, 16, "-F 16",
                    {kPinned + "/DEMO.MOD", kPinned + "/STREAMS.MOD", dir.file("TONE.RAW")});
  return card;
}

// Every value `want` holds, found equal in `got` at the same place; members
// `got` has beyond them are not compared.
void expectHolds(const Json& want, const Json& got, const std::string& where) {
  ASSERT_EQ(want.kind(), got.kind()) << where;
  switch (want.kind()) {
    case Json::Kind::Null: return;
    case Json::Kind::Bool: EXPECT_EQ(want.boolean(), got.boolean()) << where; return;
    case Json::Kind::Number: EXPECT_EQ(want.number(), got.number()) << where; return;
    case Json::Kind::String: EXPECT_EQ(want.text(), got.text()) << where; return;
    case Json::Kind::Array:
      ASSERT_EQ(want.size(), got.size()) << where;
      for (size_t i = 0; i < want.size(); ++i)
        expectHolds(want[i], got[i], where + "[" + std::to_string(i) + "]");
      return;
    case Json::Kind::Object:
      for (size_t i = 0; i < want.size(); ++i) {
        const std::string& key = want.keys()[i];
        EXPECT_TRUE(got.has(key)) << where << "." << key;
        if (got.has(key)) expectHolds(want[i], got[key], where + "." + key);
      }
      return;
  }
}

// FNV-1a over the samples' little-endian bytes, as wav.txt holds it.
std::string fnv1a(const std::vector<int16_t>& samples) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (int16_t s : samples)
    for (int b = 0; b < 2; ++b) {
      h ^= static_cast<uint8_t>(static_cast<uint16_t>(s) >> (8 * b));
      h *= 0x100000001b3ull;
    }
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

struct Golden {
  std::string console, wav;
};

Golden golden() {
  return {systest::readFile(kPinned + "/console.txt"), systest::readFile(kPinned + "/wav.txt")};
}

std::string wavFigures(const std::string& path) {
  const std::vector<int16_t> samples = systest::readWav(path);
  return "frames " + std::to_string(samples.size()) + "\nfnv1a64 " + fnv1a(samples) + "\n";
}

// With --stats: the profiler and the ring watch are on, and every figure of
// the golden statistics must come out again.
TEST(Figures, StatsConsoleAndAudioAsPinned) {
  systest::ScratchDir dir("figures-stats");
  std::vector<std::string> args = kRun;
  args.insert(args.end(), {"--card", makeCard(dir), "--stats", dir.file("stats.json"), "--wav",
                           dir.file("out.wav")});
  const systest::SimResult r = systest::runSim(args, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  const Golden g = golden();
  EXPECT_EQ(r.console, g.console);
  EXPECT_EQ(wavFigures(dir.file("out.wav")), g.wav);
  expectHolds(systest::readJson(kPinned + "/stats.json"), systest::readJson(dir.file("stats.json")),
              "stats");
}

// Without --stats the simulator may leave its hooks off; the board must not
// notice: the same console and the same audio, sample for sample.
TEST(Figures, WithoutStatsTheBoardRunsTheSame) {
  systest::ScratchDir dir("figures-plain");
  std::vector<std::string> args = kRun;
  args.insert(args.end(), {"--card", makeCard(dir), "--wav", dir.file("out.wav")});
  const systest::SimResult r = systest::runSim(args, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  const Golden g = golden();
  EXPECT_EQ(r.console, g.console);
  EXPECT_EQ(wavFigures(dir.file("out.wav")), g.wav);
}

}  // namespace
