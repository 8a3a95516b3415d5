// The idle-time controls on the real image: console keys from --keys and
// buttons from --press while a file plays, seen on the console, in the DAC
// register writes of the statistics and in the captured stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tools/modgen/modgen.h"
#include "tests/system/common/json.h"
#include "tests/system/common/systest.h"
#include "tests/system/raw/rawstream.h"

namespace {

using systest::Json;
using systest::ScratchDir;

constexpr unsigned kStartVolume = 25;
constexpr unsigned kFormatWord = 0x05;  // register 3 with no option set

struct Session {
  systest::SimResult sim;
  std::vector<int16_t> capture;
  Json stats;
  std::string card;
};

struct DacWrite {
  double at;
  unsigned reg, value;
};

// A card with LONG.RAW (2.5 s of sine) and then NEXT.RAW (or a module
// first, for the MOD cases), played with the given controls.
Session play(const ScratchDir& dir, const std::vector<std::string>& controls, const std::string& until,
         double seconds, bool module = false) {
  std::string log;
  const std::string longRaw = dir.file("LONG.RAW"), next = dir.file("NEXT.RAW");
  EXPECT_EQ(systest::sh("sox -R -n -r 44100 -b 16 -c 1 -e signed-integer -t raw " + longRaw +
                            " synth 2.5 sine 440 vol 0.5 && sox -R -n -r 44100 -b 16 -c 1 -e "
                            "signed-integer -t raw " + next + " synth 0.2 sine 880 vol 0.5",
                        &log),
            0)
      << log;
  std::vector<std::string> files = {longRaw, next};
  if (module) {
    auto suite = modgen::suite();
    const std::vector<uint8_t> bytes = modgen::write(suite[0].second);  // 7 s of four voices
    systest::writeFile(dir.file("SONG.MOD"), std::string(bytes.begin(), bytes.end()));
    files = {dir.file("SONG.MOD"), next};
  }
  Session r;
  r.card = dir.file("card.img");
  systest::makeCard(r.card, 32, "-F 16", files);
  std::vector<std::string> args = {systest::playerElf(), "--card",  r.card,
                                   "--seconds", std::to_string(seconds),
                                   "--wav", dir.file("out.wav"), "--stats", dir.file("stats.json")};
  if (!until.empty()) args.insert(args.end(), {"--until", until});
  args.insert(args.end(), controls.begin(), controls.end());
  r.sim = systest::runSim(args, dir);
  r.capture = systest::readWav(dir.file("out.wav"));
  r.stats = systest::readJson(dir.file("stats.json"));
  return r;
}

// The DAC register writes after audioInit's first three.
std::vector<DacWrite> laterWrites(const Json& stats) {
  std::vector<DacWrite> out;
  const Json& w = stats["dac"]["writes"];
  for (size_t i = 3; i < w.size(); ++i)
    out.push_back({w[i]["at"].number(), static_cast<unsigned>(w[i]["register"].number()),
                   static_cast<unsigned>(w[i]["value"].number())});
  return out;
}

// The volume of each refresh: registers 1 and 2 carry it, register 3 the options.
std::vector<unsigned> refreshedVolumes(const std::vector<DacWrite>& w, unsigned format) {
  std::vector<unsigned> out;
  for (size_t i = 0; i + 2 < w.size(); i += 3) {
    EXPECT_EQ(w[i].reg, 1u);
    EXPECT_EQ(w[i + 1].reg, 2u);
    EXPECT_EQ(w[i + 2].reg, 3u);
    EXPECT_EQ(w[i + 1].value, w[i].value);
    EXPECT_EQ(w[i + 2].value, format);
    out.push_back(w[i].value);
  }
  EXPECT_EQ(w.size() % 3, 0u);
  return out;
}

std::string keysAt(double t, const std::string& text) { return std::to_string(t) + ":" + text; }

// What the console printed once the RAW player had started the output.
std::string afterHeapMap(const std::string& console) {
  const std::string started = "(free)\r\n[audioStart]\r\n";
  const size_t at = console.find(started);
  return at == std::string::npos ? "" : console.substr(at + started.size());
}

struct NextKey {
  const char* key;
  bool skips;
};

class ControlsNextKey : public testing::TestWithParam<NextKey> {};

TEST_P(ControlsNextKey, SkipsToTheNextFileOrNot) {
  const NextKey k = GetParam();
  ScratchDir dir(std::string("ctl-next-") + (k.key[0] == 'M' ? "MM" : k.key));
  Session r = play(dir, {"--keys", keysAt(0.4, k.key)}, "Playing file NEXT.RAW", 1.2);
  // LONG.RAW lasts 2.5 s: NEXT.RAW starts within the limit only if skipped.
  EXPECT_EQ(r.sim.status, k.skips ? 0 : 5) << r.sim.errors << r.sim.console;
  EXPECT_EQ(afterHeapMap(r.sim.console).rfind("[audioStop]\r\n", 0), k.skips ? 0u : std::string::npos)
      << "a key prints nothing of its own";
}

INSTANTIATE_TEST_SUITE_P(Keys, ControlsNextKey,
                         testing::Values(NextKey{"n", true}, NextKey{"m", true},
                                         NextKey{"M", true}, NextKey{"N", false},
                                         NextKey{"x", false}),
                         [](const testing::TestParamInfo<NextKey>& i) {
                           return std::string(i.param.key[0] == 'M' ? "Upper" : "") +
                                  i.param.key;
                         });

TEST(Controls, OptionKeysToggleTheirLinesAndRegisterThree) {
  ScratchDir dir("ctl-options");
  std::vector<std::string> keys;
  const char* order = "qwerqwer";
  for (int i = 0; i < 8; ++i) keys.push_back(keysAt(0.40 + 0.05 * i, std::string(1, order[i])));
  std::string all;
  for (const std::string& k : keys) all += (all.empty() ? "" : " ") + k;
  Session r = play(dir, {"--keys", all}, "", 0.9);
  ASSERT_EQ(r.sim.status, 0) << r.sim.errors;
  EXPECT_EQ(afterHeapMap(r.sim.console),
            "Oversample: On\r\nInvert: On\r\nAMIX: On\r\nDigital De-emphasis: On\r\n"
            "Oversample: Off\r\nInvert: Off\r\nAMIX: Off\r\nDigital De-emphasis: Off\r\n");
  // Each key's refresh rewrites all three registers; the last one brings
  // register 3 back to the word it started with.
  const std::vector<DacWrite> w = laterWrites(r.stats);
  const unsigned expected[] = {0x85, 0xA5, 0xB5, 0xBD, 0x3D, 0x1D, 0x0D, kFormatWord};
  ASSERT_EQ(w.size(), 3 * std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(w[3 * i].reg, 1u);
    EXPECT_EQ(w[3 * i].value, kStartVolume);
    EXPECT_EQ(w[3 * i + 2].reg, 3u);
    EXPECT_EQ(w[3 * i + 2].value, expected[i]) << "after key " << i + 1;
    EXPECT_GT(w[3 * i].at, 0.40 + 0.05 * i);
    EXPECT_LT(w[3 * i].at, 0.45 + 0.05 * i) << "the refresh waits for an idle SSP, not longer";
  }
}

TEST(Controls, VolumeKeysStepByOne) {
  ScratchDir dir("ctl-volume");
  Session r = play(dir, {"--keys", "0.40:+ 0.45:= 0.50:- 0.55:_ 0.60:+"}, "", 0.7);
  ASSERT_EQ(r.sim.status, 0) << r.sim.errors;
  EXPECT_EQ(refreshedVolumes(laterWrites(r.stats), kFormatWord),
            (std::vector<unsigned>{26, 27, 26, 25, 26}));
  EXPECT_EQ(afterHeapMap(r.sim.console), "");
}

TEST(Controls, VolumeStopsSilentlyAtItsLimits) {
  ScratchDir dir("ctl-limits");
  // Keys 2 ms apart: each one's refresh writes three DAC words, longer than a
  // character takes at 115,200 bit/s, and a burst would outrun the FIFO.
  std::string keys;
  for (int i = 0; i < 45; ++i) keys += keysAt(0.40 + 0.002 * i, "+") + " ";
  keys += "0.60:+ ";
  for (int i = 0; i < 70; ++i) keys += keysAt(0.70 + 0.002 * i, "-") + " ";
  keys += "0.90:-";
  Session r = play(dir, {"--keys", keys}, "", 1.0);
  ASSERT_EQ(r.sim.status, 0) << r.sim.errors;
  const std::vector<DacWrite> w = laterWrites(r.stats);
  ASSERT_FALSE(w.empty());
  unsigned atTop = 0;
  for (const DacWrite& d : w) {
    EXPECT_FALSE(d.at > 0.60 && d.at < 0.70) << "a key at 63 must not rewrite the DAC";
    EXPECT_LT(d.at, 0.90) << "a key at 0 must not rewrite the DAC";
    if (d.reg == 1 && d.at < 0.60) atTop = d.value;
    if (d.reg == 1) {
      EXPECT_LE(d.value, 63u);
    }
  }
  EXPECT_EQ(atTop, 63u);
  EXPECT_EQ(w.back().reg, 3u);
  EXPECT_EQ(w[w.size() - 3].value, 0u);
}

TEST(Controls, PauseKeyHoldsTheStreamWhereItWas) {
  ScratchDir dir("ctl-pause");
  Session r = play(dir, {"--keys", "0.5:p 0.8:p"}, "Playing file NEXT.RAW", 4);
  ASSERT_EQ(r.sim.status, 0) << r.sim.errors;
  EXPECT_EQ(afterHeapMap(r.sim.console).rfind("[audioPause]\r\n[audioResume]\r\n[audioStop]\r\n", 0), 0u)
      << r.sim.console;
  // The silent handler fills the pause with 0; cut out the longest run of
  // zeros and the rest must be the whole file as if never paused.
  size_t best = 0, bestAt = 0;
  for (size_t i = 0, run = 0; i < r.capture.size(); ++i) {
    run = r.capture[i] == 0 ? run + 1 : 0;
    if (run > best && rawstream::nextSound(r.capture, 0) < i - run) {
      best = run;
      bestAt = i + 1 - run;
    }
  }
  EXPECT_NEAR(static_cast<double>(best) / 44100, 0.3, 0.01);
  std::vector<int16_t> cut(r.capture.begin(), r.capture.begin() + static_cast<long>(bestAt));
  cut.insert(cut.end(), r.capture.begin() + static_cast<long>(bestAt + best), r.capture.end());
  const auto played = rawstream::playedFiles(r.sim.console);
  ASSERT_FALSE(played.empty());
  const uint32_t n = played[0].size / rawstream::kSector;
  const std::string bytes = rawstream::cardSectors(r.card, played[0].lba, n);
  const rawstream::Heard h = rawstream::follow(cut, 0, rawstream::halves(bytes, 0, 0), n);
  ASSERT_TRUE(h.found);
  EXPECT_EQ(h.streamed, rawstream::streamedHalves(n));
}

struct BatteryKey {
  unsigned raw;
  const char* line;
};

class ControlsBatteryKey : public testing::TestWithParam<BatteryKey> {};

TEST_P(ControlsBatteryKey, PrintsTheReadingInHex) {
  const BatteryKey b = GetParam();
  ScratchDir dir("ctl-batt-" + std::to_string(b.raw));
  Session r = play(dir, {"--battery", "raw:" + std::to_string(b.raw), "--keys", "0.4:b"}, "", 0.5);
  ASSERT_EQ(r.sim.status, 0) << r.sim.errors;
  EXPECT_EQ(afterHeapMap(r.sim.console), std::string(b.line) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Readings, ControlsBatteryKey,
                         testing::Values(BatteryKey{1023, "Batt: FFC0"},
                                         BatteryKey{640, "Batt: A000"},
                                         BatteryKey{639, "Batt: 9FC0"}, BatteryKey{1, "Batt: 40"},
                                         BatteryKey{0, "Batt: 0"}),
                         [](const testing::TestParamInfo<BatteryKey>& i) {
                           return "Raw" + std::to_string(i.param.raw);
                         });

TEST(Controls, SpacePrintsTheStatusAndAlignedTrimsPrintNothing) {
  ScratchDir dir("ctl-status");
  Session r = play(dir, {"--keys", "0.40:\\s 0.45:+ 0.50:z 0.55:x 0.60:\\s"}, "", 0.7);
  ASSERT_EQ(r.sim.status, 0) << r.sim.errors;
  // The frame clock is aligned (capture register 2 reads 63), so z and x
  // trim nothing and print nothing; both status lines come, with the volume.
  const std::regex status(
      "T2TC: \\d+ CAP2\\.2: 63 MR1: (\\d+) MR3: (\\d+) Vol: 25\r\n"
      "T2TC: \\d+ CAP2\\.2: 63 MR1: \\1 MR3: \\2 Vol: 26\r\n");
  EXPECT_TRUE(std::regex_match(afterHeapMap(r.sim.console), status)) << r.sim.console;
}

TEST(Controls, MixKeyLiftsTheModuleAndBringsItBack) {
  ScratchDir dir("ctl-mix");
  Session r = play(dir, {"--keys", "1.0:a 2.0:a"}, "", 3.0, true);
  ASSERT_EQ(r.sim.status, 0) << r.sim.errors;
  EXPECT_NE(r.sim.console.find("[audioStart]\r\nMix: all channels\r\nMix: as panned\r\n"),
            std::string::npos) << r.sim.console;
  auto peak = [&](double from, double to) {
    int top = 0;
    for (size_t i = static_cast<size_t>(from * 44100); i < to * 44100 && i < r.capture.size(); ++i)
      top = std::max(top, std::abs(static_cast<int>(r.capture[i])));
    return top;
  };
  // Four channels at point x volume against two at a 32nd of it.
  const int panned = peak(0.4, 0.85), full = peak(1.1, 1.9), back = peak(2.1, 2.9);
  EXPECT_GT(panned, 100);
  EXPECT_GT(full, 32 * panned);
  EXPECT_LT(16 * back, full);
}

TEST(Controls, RepliesDuringAModuleKeepTheRingFedAndTheirText) {
  ScratchDir dir("ctl-replies");
  // Every key that prints, the long status line most, and two spaces in one
  // burst: sent at once, a 45-byte line outlasts the ring's slack.
  struct Reply {
    const char* key;
    std::string line;  // a regex
  };
  const std::string status = "T2TC: \\d+ CAP2\\.2: 63 MR1: \\d+ MR3: \\d+ Vol: 25\r\n";
  const Reply replies[] = {
      {"\\s", status}, {"b", "Batt: [0-9A-F]+\r\n"}, {"q", "Oversample: On\r\n"},
      {"\\s", status}, {"w", "Invert: On\r\n"}, {"e", "AMIX: On\r\n"},
      {"r", "Digital De-emphasis: On\r\n"}, {"\\s", status}, {"a", "Mix: all channels\r\n"},
      {"\\s\\s", status + status}, {"q", "Oversample: Off\r\n"}, {"w", "Invert: Off\r\n"},
      {"e", "AMIX: Off\r\n"}, {"r", "Digital De-emphasis: Off\r\n"}, {"a", "Mix: as panned\r\n"},
      {"\\s", status}, {"\\s", status}, {"\\s", status}};
  std::string keys, expected;
  double at = 0.5;
  for (const Reply& r : replies) {
    keys += keysAt(at, r.key) + " ";
    expected += r.line;
    at += 0.31;
  }
  Session r = play(dir, {"--keys", keys}, "", at + 0.2, true);
  ASSERT_EQ(r.sim.status, 0) << r.sim.errors;
  EXPECT_EQ(r.stats["underruns"]["slots"].number(), 0) << r.sim.console;
  EXPECT_TRUE(std::regex_match(afterHeapMap(r.sim.console), std::regex(expected))) << r.sim.console;
}

// A volume step while a block read holds the card waits for it to end: the
// control write moves the card's select, and a card need not resume a
// transaction broken so. On a slow card (2 ms to each token), for a RAW file
// and a module whose samples stream, keys every 23 ms: every refresh is made,
// none while a read is under way.
TEST(Controls, DacWritesWaitForTheCardsReadsOnASlowCard) {
  for (const bool module : {false, true}) {
    ScratchDir dir(module ? "ctl-slow-mod" : "ctl-slow-raw");
    std::string keys;
    int steps = 0;
    for (double t = 0.6; t < 2.2; t += 0.023, ++steps) keys += keysAt(t, steps % 2 ? "+" : "-") + " ";
    Session r = play(dir, {"--keys", keys, "--card-latency", "2000"}, "", 2.4, module);
    ASSERT_EQ(r.sim.status, 0) << r.sim.errors;
    EXPECT_EQ(r.stats["card"]["select_breaks"].number(), 0) << (module ? "module" : "RAW");
    EXPECT_GE(laterWrites(r.stats).size(), 3u * 20) << "the refreshes are made, late at most";
  }
}

// Buttons, from --press on the board's pins.
struct NextPress {
  bool module;
  double hold;   // seconds
  bool skips;
};

class ControlsNextButton : public testing::TestWithParam<NextPress> {};

TEST_P(ControlsNextButton, SkipsOnlyWhenHeldForTenThousandPolls) {
  const NextPress p = GetParam();
  ScratchDir dir(std::string("ctl-btn-") + (p.module ? "mod-" : "raw-") + (p.skips ? "hold" : "tap"));
  const std::string press = "0.6-" + std::to_string(0.6 + p.hold) + ":next";
  Session r = play(dir, {"--press", press}, "Playing file NEXT.RAW", 1.4, p.module);
  EXPECT_EQ(r.sim.status, p.skips ? 0 : 5) << r.sim.errors << r.sim.console;
  if (p.skips && !p.module) {
    // The file stops a loop cycle after the press is taken, mid-file,
    // having played every sector it reached in order.
    const auto played = rawstream::playedFiles(r.sim.console);
    ASSERT_EQ(played.size(), 2u);
    const uint32_t n = played[0].size / rawstream::kSector;
    const std::string bytes = rawstream::cardSectors(r.card, played[0].lba, n);
    const rawstream::Heard h = rawstream::follow(r.capture, 0, rawstream::halves(bytes, 0, 0), n);
    ASSERT_TRUE(h.found);
    EXPECT_LT(h.streamed, rawstream::streamedHalves(n));
    const double stop = static_cast<double>(h.end) / 44100;
    EXPECT_GT(stop, 0.6);
    EXPECT_LT(stop, 0.6 + p.hold);
  }
}

INSTANTIATE_TEST_SUITE_P(Presses, ControlsNextButton,
                         testing::Values(NextPress{false, 0.15, true}, NextPress{false, 0.002, false},
                                         NextPress{true, 0.15, true}, NextPress{true, 0.002, false}),
                         [](const testing::TestParamInfo<NextPress>& i) {
                           return std::string(i.param.module ? "Mod" : "Raw") +
                                  (i.param.skips ? "Held" : "Tapped");
                         });

TEST(Controls, PauseButtonActsOncePerPress) {
  ScratchDir dir("ctl-btn-pause");
  Session r = play(dir, {"--press", "0.4-0.6:pause 0.8-1.0:pause"}, "", 1.1);
  ASSERT_EQ(r.sim.status, 0) << r.sim.errors;
  EXPECT_EQ(afterHeapMap(r.sim.console), "[audioPause]\r\n[audioResume]\r\n");
}

struct VolumePress {
  const char* button;
  int step;
};

class ControlsVolumeButton : public testing::TestWithParam<VolumePress> {};

TEST_P(ControlsVolumeButton, RepeatsAfterLongThenShortPauses) {
  const VolumePress v = GetParam();
  ScratchDir dir(std::string("ctl-btn-") + v.button);
  Session r = play(dir, {"--press", std::string("0.4-1.6:") + v.button}, "", 1.7);
  ASSERT_EQ(r.sim.status, 0) << r.sim.errors;
  const std::vector<DacWrite> w = laterWrites(r.stats);
  const std::vector<unsigned> volumes = refreshedVolumes(w, kFormatWord);
  ASSERT_GE(volumes.size(), 4u);
  for (size_t i = 0; i < volumes.size(); ++i)
    EXPECT_EQ(static_cast<int>(volumes[i]), static_cast<int>(kStartVolume) + v.step * int(i + 1));
  // Actions at polls 10,000, 110,000, 120,000, 220,000 ...: the gaps in
  // time alternate about ten to one.
  const double first = w[0].at - 0.4, longGap = w[3].at - w[0].at, shortGap = w[6].at - w[3].at;
  EXPECT_NEAR(longGap / shortGap, 10.0, 2.0);
  EXPECT_NEAR(first / shortGap, 1.0, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Buttons, ControlsVolumeButton,
                         testing::Values(VolumePress{"up", +1}, VolumePress{"down", -1}),
                         [](const testing::TestParamInfo<VolumePress>& i) {
                           return std::string(i.param.button);
                         });

}  // namespace
