// The RAW player on the real image: files made with sox and by hand on
// mkfs.fat cards, streamed by the image in lpc-sim and compared frame for
// frame with the card's sectors as the coding test converts them.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/system/common/json.h"
#include "tests/system/common/systest.h"
#include "tests/system/raw/rawstream.h"

namespace {

using namespace rawstream;
using systest::Json;
using systest::ScratchDir;

constexpr uint16_t kUnsigned = 0x8000, kSigned = 0;
constexpr double kFrameRate = 44100;
constexpr double kLoopCycle = 512 / kFrameRate;  // one ring cycle of the streaming loop

struct CardFile {
  std::string name;   // 8.3, upper case
  std::string bytes;
};

struct Playback {
  systest::SimResult sim;
  std::string card;
  std::vector<int16_t> capture;
  Json stats;
  std::vector<Played> played;
  std::string leds;
};

// Plays a card holding `files` until the first pass is over.
Playback playCard(const ScratchDir& dir, const std::vector<CardFile>& files,
             std::vector<std::string> extra = {}, double seconds = 20) {
  Playback r;
  std::vector<std::string> paths;
  for (const CardFile& f : files) {
    systest::writeFile(dir.file(f.name), f.bytes);
    paths.push_back(dir.file(f.name));
  }
  r.card = dir.file("card.img");
  systest::makeCard(r.card, 32, "-F 16", paths);
  std::vector<std::string> args = {systest::playerElf(), "--card", r.card, "--until",
                                   "Played all", "--seconds", std::to_string(seconds),
                                   "--wav", dir.file("out.wav"), "--stats", dir.file("stats.json"),
                                   "--leds", dir.file("leds.txt")};
  args.insert(args.end(), extra.begin(), extra.end());
  r.sim = systest::runSim(args, dir);
  r.capture = systest::readWav(dir.file("out.wav"));
  r.stats = systest::readJson(dir.file("stats.json"));
  r.played = playedFiles(r.sim.console);
  r.leds = systest::readFile(dir.file("leds.txt"));
  return r;
}

// A file made by sox from a synth description, 16-bit mono 44,100 Hz.
std::string sox(const ScratchDir& dir, const std::string& encoding, const std::string& synth) {
  const std::string out = dir.file("sox.raw");
  std::string log;
  EXPECT_EQ(systest::sh("sox -R -n -r 44100 -b 16 -c 1 -e " + encoding + " -t raw " + out +
                            " synth " + synth, &log),
            0)
      << log;
  return systest::readFile(out);
}

// Whole sectors of distinct, mostly non-zero samples; the first sample of
// sectors 0 and 1 as given.
std::string pattern(uint32_t bytes, uint16_t first0 = 0x1234, uint16_t first1 = 0x2345) {
  std::string b(bytes, '\0');
  for (uint32_t i = 0; i + 1 < bytes; i += 2) {
    uint16_t v = static_cast<uint16_t>(0x1111 + (i / kSector) * 0x0301 + (i % kSector) * 0x0107);
    if (i == 0) v = first0;
    if (i == kSector) v = first1;
    b[i] = static_cast<char>(v & 0xFF);
    b[i + 1] = static_cast<char>(v >> 8);
  }
  return b;
}

uint16_t firstSample(const std::string& b, size_t sector) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[sector * kSector]) |
                               static_cast<uint8_t>(b[sector * kSector + 1]) << 8);
}

// Checks one complete playback of `file` in the capture from frame `from`
// on; returns what was heard (end: where the next playback may begin).
Heard checkPlayback(const Playback& r, const Played& p, const CardFile& file, size_t from,
                    int codingOf0 = -1, int codingOfRest = -1) {
  const uint32_t n = p.size / kSector;
  EXPECT_EQ(p.size, file.bytes.size()) << p.name;
  const std::string onCard = cardSectors(r.card, p.lba, std::max(n, 2u));
  EXPECT_EQ(onCard.substr(0, size_t{n} * kSector), file.bytes.substr(0, size_t{n} * kSector))
      << p.name << ": the LBA does not name the file's data";
  const uint16_t flip0 = codingOf0 >= 0 ? static_cast<uint16_t>(codingOf0)
                         : codedUnsigned(firstSample(onCard, 0)) ? kUnsigned : kSigned;
  const uint16_t flipRest = codingOfRest >= 0 ? static_cast<uint16_t>(codingOfRest)
                            : codedUnsigned(firstSample(onCard, 1)) ? kUnsigned : kSigned;
  const Heard h = follow(r.capture, from, halves(onCard, flip0, flipRest), n);
  EXPECT_TRUE(h.found) << p.name << ": the two primed sectors never came";
  if (!h.found) return h;
  if (n >= 3) {
    // The heap map goes out before the output starts: the pair plays once.
    EXPECT_EQ(h.primed, 1u) << p.name << ": the primed sectors played again";
    EXPECT_EQ(h.streamed, streamedHalves(n)) << p.name << ": stream broke off at half "
                                             << h.streamed + 2 << " of " << n << " sectors";
    EXPECT_GT(h.partial, 0u) << p.name;
    EXPECT_LT(h.partial, kHalf) << p.name << ": the last converted sector played on";
  } else {
    // The stop comes as soon as "[audioStop]" is through the console.
    EXPECT_EQ(h.primed, 0u) << p.name;
    EXPECT_LT(h.partial, kHalf) << p.name;
  }
  return h;
}

// Between one playback's stop and the next one's first primed frame (or the
// end of the capture) the silent handler sends nothing but 0.
void expectSilenceAfter(const Playback& r, const std::vector<Heard>& heard) {
  for (size_t i = 0; i < heard.size(); ++i) {
    const size_t until = i + 1 < heard.size() ? heard[i + 1].start : r.capture.size();
    EXPECT_GE(nextSound(r.capture, heard[i].end), until)
        << r.played[i].name << ": sound after the stop at frame " << heard[i].end;
  }
}

TEST(RawPlayback, SoxSweepAndNoiseSignedAndUnsignedPlayBitExact) {
  ScratchDir dir("raw-sox");
  std::vector<CardFile> files = {
      {"SWEEPS.RAW", sox(dir, "signed-integer", "0.6 sine 50-12000 vol 0.8")},
      {"SWEEPU.RAW", sox(dir, "unsigned-integer", "0.6 sine 50-12000 vol 0.8")},
      {"NOISES.RAW", sox(dir, "signed-integer", "0.3 whitenoise vol 0.7")},
      {"NOISEU.RAW", sox(dir, "unsigned-integer", "0.3 whitenoise vol 0.7")},
  };
  // Sizes that end in a partial sector, which is never heard.
  for (const CardFile& f : files) ASSERT_NE(f.bytes.size() % kSector, 0u) << f.name;
  Playback r = playCard(dir, files);
  ASSERT_EQ(r.sim.status, 0) << r.sim.errors << r.sim.console;
  ASSERT_EQ(r.played.size(), files.size()) << r.sim.console;
  size_t from = 0;
  std::vector<Heard> heard;
  for (size_t i = 0; i < files.size(); ++i) {
    const Played& p = r.played[i];
    EXPECT_EQ(p.name, files[i].name);
    EXPECT_NE(p.transcript.find("\r\n[rawplay] End of RAM: "), std::string::npos);
    EXPECT_NE(p.transcript.find("(free)\r\n[audioStart]\r\n"), std::string::npos) << p.transcript;
    EXPECT_NE(p.transcript.find("[audioStop]\r\n\r\r\n"), std::string::npos) << p.transcript;
    heard.push_back(checkPlayback(r, p, files[i], from));
    from = heard.back().end;
  }
  expectSilenceAfter(r, heard);
  // No late sector and no stale start.
  EXPECT_EQ(r.stats["underruns"]["slots"].number(), 0);
  EXPECT_FALSE(r.stats["fault"].boolean());
}

// The coding test on the first samples of sectors 0 and 1: sector 0 is
// converted by the first outcome, everything after by the second.
TEST(RawPlayback, CodingTestDecidesFromTheFirstTwoSectors) {
  struct Case {
    const char* name;
    uint16_t first0, first1;
    uint16_t coding0, codingRest;
  };
  const Case cases[] = {
      {"MID.RAW", 0x8000, 0x7FF0, kUnsigned, kUnsigned},
      {"SWITCH.RAW", 0x0000, 0x8000, kSigned, kUnsigned},
      {"LOWIN.RAW", 0x6001, 0x6001, kUnsigned, kUnsigned},
      {"HIGHIN.RAW", 0x9FFF, 0x9FFF, kUnsigned, kUnsigned},
      {"LOWOUT.RAW", 0x6000, 0x6000, kSigned, kSigned},
      {"HIGHOUT.RAW", 0xA000, 0xA000, kSigned, kSigned},
      {"BACK.RAW", 0x8123, 0x0123, kUnsigned, kSigned},
  };
  ScratchDir dir("raw-coding");
  std::vector<CardFile> files;
  for (const Case& c : cases) files.push_back({c.name, pattern(5 * kSector, c.first0, c.first1)});
  Playback r = playCard(dir, files);
  ASSERT_EQ(r.sim.status, 0) << r.sim.errors << r.sim.console;
  ASSERT_EQ(r.played.size(), files.size()) << r.sim.console;
  std::vector<Heard> heard;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    heard.push_back(checkPlayback(r, r.played[i], files[i], heard.empty() ? 0 : heard.back().end,
                                  cases[i].coding0, cases[i].codingRest));
  }
  expectSilenceAfter(r, heard);
}

// Files of every length class near the start: no whole sector (not played),
// fewer than three (the primed pair plays until the stop), exactly three and
// more, with and without a partial last sector.
struct Length {
  uint32_t bytes;
  bool played;
};

class RawLength : public testing::TestWithParam<Length> {};

TEST_P(RawLength, PlaysItsWholeSectorsAndStopsOnTime) {
  const Length len = GetParam();
  ScratchDir dir("raw-len-" + std::to_string(len.bytes));
  const CardFile file{"T.RAW", pattern(len.bytes)};
  // A second file shows that the first left the heap as it found it.
  const CardFile after{"U.RAW", pattern(3 * kSector, 0x4321, 0x5432)};
  Playback r = playCard(dir, {file, after});
  ASSERT_EQ(r.sim.status, 0) << r.sim.errors << r.sim.console;
  ASSERT_EQ(r.played.size(), 2u) << r.sim.console;
  const Played& p = r.played[0];
  if (!len.played) {
    // The mended fault: an entry without a whole sector never starts the output.
    const std::string lba = len.bytes == 0 ? "0" : std::to_string(p.lba);
    EXPECT_EQ(p.transcript, "Playing file T.RAW...\r\nLBA: " + lba + " Size: " +
                                std::to_string(len.bytes) + "\r\n\r\r\n");
    if (len.bytes != 0) {
      EXPECT_NE(p.lba, 0u);
    }
    EXPECT_EQ(nextSound(r.capture, 0), checkPlayback(r, r.played[1], after, 0).start);
  } else {
    std::vector<Heard> heard = {checkPlayback(r, p, file, 0)};
    heard.push_back(checkPlayback(r, r.played[1], after, heard[0].end));
    expectSilenceAfter(r, heard);
    EXPECT_EQ(r.stats["underruns"]["slots"].number(), 0) << "no stale start, however short";
  }
  EXPECT_NE(r.played[1].transcript.find("  Heap Address: 40000C00 Size: 514 (in-use)\r\n"
                                        "  Heap Address: 40000E02 Size: 2050 (in-use)\r\n"
                                        "  Heap Address: 40001604 Size: 2556 (free)\r\n"),
            std::string::npos)
      << r.played[1].transcript;
}

INSTANTIATE_TEST_SUITE_P(Lengths, RawLength,
                         testing::Values(Length{0, false}, Length{100, false},
                                         Length{511, false}, Length{512, true},
                                         Length{1024, true}, Length{1300, true},
                                         Length{1536, true}, Length{1836, true},
                                         Length{2048, true}, Length{2560, true},
                                         Length{3584, true}),
                         [](const testing::TestParamInfo<Length>& i) {
                           return "Bytes" + std::to_string(i.param.bytes);
                         });

// Next while the file is paused: the paused ring never moves, and the stop
// request alone ends the wait; the next file starts at once.
TEST(RawPlayback, NextWhilePausedStartsTheNextFile) {
  ScratchDir dir("raw-paused-next");
  const CardFile files[] = {{"LONG.RAW", pattern(400 * kSector)}, {"NEXT.RAW", pattern(3 * kSector)}};
  std::vector<std::string> paths;
  for (const CardFile& f : files) {
    systest::writeFile(dir.file(f.name), f.bytes);
    paths.push_back(dir.file(f.name));
  }
  systest::makeCard(dir.file("card.img"), 32, "-F 16", paths);
  // LONG.RAW would last 2.3 s unpaused; paused, only the skip ends it.
  const auto r = systest::runSim({systest::playerElf(), "--card", dir.file("card.img"), "--keys",
                                  "0.5:p 0.7:n", "--until", "Playing file NEXT.RAW", "--seconds", "1.2"},
                                 dir);
  EXPECT_EQ(r.status, 0) << r.errors << r.console;
  EXPECT_NE(r.console.find("[audioPause]\r\n[audioStop]\r\n\r\r\nPlaying file NEXT.RAW"),
            std::string::npos)
      << r.console;
}

// A directory size far beyond the file's clusters (0xFFFFFFFF: 8,388,607
// sectors): the stream ends at the card's last sector instead of asking the
// card for blocks it does not have.
TEST(RawPlayback, SizeBeyondTheCardEndsAtTheCardsLastSector) {
  ScratchDir dir("raw-huge-size");
  // A 2 MB card, the file placed about 100 sectors before its end.
  systest::writeFile(dir.file("FILLER.BIN"), std::string(2'010'000, '\x11'));
  systest::writeFile(dir.file("HUGE.RAW"), pattern(8 * kSector));
  const std::string card = dir.file("card.img");
  systest::makeCard(card, 2, "", {dir.file("FILLER.BIN"), dir.file("HUGE.RAW")});
  std::string image = systest::readFile(card);
  const size_t entry = image.find("HUGE    RAW");
  ASSERT_NE(entry, std::string::npos);
  image.replace(entry + 28, 4, "\xFF\xFF\xFF\xFF");
  systest::writeFile(card, image);
  const auto r = systest::runSim({systest::playerElf(), "--card", card, "--until", "Played all",
                                  "--seconds", "4"},
                                 dir);
  ASSERT_EQ(r.status, 0) << r.errors << r.console;
  const std::vector<Played> played = playedFiles(r.console);
  ASSERT_EQ(played.size(), 1u) << r.console;
  EXPECT_EQ(played[0].size, 0xFFFFFFFFu);
  EXPECT_GT(played[0].lba, 4096u - 200) << "the file lies near the card's end";
  EXPECT_EQ(r.console.find("cardresp"), std::string::npos) << r.console;
  EXPECT_NE(played[0].transcript.find("[audioStop]\r\n"), std::string::npos);
}

// One LED's levels over time from the --leds trace, after the start-up lines.
std::vector<std::pair<double, int>> ledChanges(const std::string& trace, const std::string& pin) {
  std::vector<std::pair<double, int>> out;
  std::istringstream in(trace);
  double t;
  std::string p;
  int level;
  while (in >> t >> p >> level)
    if (p == pin && t > 0.01) out.emplace_back(t, level);
  return out;
}

// The battery indicator, in loop cycles of 512 frames: the length of every
// whole phase between two changes, starting with the level the phase had.
std::vector<std::pair<int, long>> phases(const std::vector<std::pair<double, int>>& changes) {
  std::vector<std::pair<int, long>> out;
  for (size_t i = 1; i < changes.size(); ++i)
    out.emplace_back(changes[i - 1].second,
                     std::lround((changes[i].first - changes[i - 1].first) / kLoopCycle));
  return out;
}

struct Battery {
  unsigned raw;   // 10-bit reading: readBatt gives raw << 6
  bool low;       // below 0xA000
};

class RawLeds : public testing::TestWithParam<Battery> {};

TEST_P(RawLeds, BlinkPatternFollowsTheBattery) {
  const Battery b = GetParam();
  ScratchDir dir("raw-leds-" + std::to_string(b.raw));
  const CardFile file{"LONG.RAW", sox(dir, "signed-integer", "5.4 sine 440 vol 0.5")};
  Playback r = playCard(dir, {file}, {"--battery", "raw:" + std::to_string(b.raw)}, 8);
  ASSERT_EQ(r.sim.status, 0) << r.sim.errors << r.sim.console;
  const auto a = ledChanges(r.leds, "P0.2"), c = ledChanges(r.leds, "P0.18");
  const auto blinking = phases(b.low ? a : c);
  // Low: P0.2 blinks low 11 / high 71 cycles, P0.18 stays lit high; at or
  // above 0xA000: P0.2 stays high, P0.18 low 16 / high 201.
  const long lowCycles = b.low ? 11 : 16, highCycles = b.low ? 71 : 201;
  EXPECT_TRUE((b.low ? c : a).empty()) << r.leds;
  ASSERT_GE(blinking.size(), 3u) << r.leds;
  for (const auto& [level, cycles] : blinking)
    EXPECT_EQ(cycles, level == 0 ? lowCycles : highCycles) << "phase at level " << level << "\n"
                                                           << r.leds;
  // The first change comes after a whole high phase counted from the start.
  ASSERT_FALSE(r.played.empty());
  EXPECT_EQ((b.low ? a : c).front().second, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, RawLeds,
                         testing::Values(Battery{639, true}, Battery{640, false},
                                         Battery{1023, false}, Battery{1, true}),
                         [](const testing::TestParamInfo<Battery>& i) {
                           return "Raw" + std::to_string(i.param.raw);
                         });

}  // namespace
