// Modules of our own making played by the real image in lpc-sim and
// rendered by modrender (the host build of the same code): the DAC capture
// must equal the rendered stream frame for frame, without an underrun.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/modgen/modgen.h"
#include "tests/system/common/json.h"
#include "tests/system/common/systest.h"

namespace {

using systest::ScratchDir;

constexpr int16_t kFill = 31;       // the ring's fill value
constexpr size_t kRingFrames = 256;  // 512 halfwords in pairs
constexpr double kFrameRate = 44100;

// Notes over the whole range on every finetune, with portamento, slides and
// vibrato on all four channels: the pitch path in double precision, which
// the target computes in soft float and the host in hardware.
modgen::Module pitches() {
  static const int periods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                  428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                  214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  modgen::Module m;
  m.title = "h12 pitches";
  m.orders = {0};
  m.patterns.resize(1);
  for (int s = 0; s < 16; ++s) {
    modgen::Sample& smp = m.samples[static_cast<size_t>(s)];
    smp.data = s % 2 ? modgen::saw(32, 32) : modgen::sine(32, 32);
    smp.loopLength = 32;
    smp.finetune = static_cast<uint8_t>(s);
    smp.volume = static_cast<uint8_t>(40 + s);
  }
  auto put = [&](int row, int ch, int period, int sample, int effect, int param) {
    m.patterns[0].rows[static_cast<size_t>(row)][static_cast<size_t>(ch)] =
        modgen::Cell{static_cast<uint16_t>(period), static_cast<uint8_t>(sample),
                     static_cast<uint8_t>(effect), static_cast<uint8_t>(param)};
  };
  for (int row = 0; row < 48; ++row) {
    for (int ch = 0; ch < 4; ++ch) {
      const int period = periods[(row * 7 + ch * 5) % 36];
      const int sample = 1 + (row * 4 + ch) % 16;
      switch ((row + ch) % 4) {
        case 0: put(row, ch, period, sample, 0x0, 0x00); break;
        case 1: put(row, ch, period, sample, 0x4, (row % 15 + 1) << 4 | (ch + 2)); break;
        case 2: put(row, ch, period, 0, 0x3, 0x10 + row); break;
        default: put(row, ch, 0, 0, row % 2 ? 0x1 : 0x2, 0x0C); break;
      }
    }
  }
  for (int row = 48; row < 64; ++row)
    for (int ch = 0; ch < 4; ++ch) put(row, ch, 0, 0, 0x4, (ch + 3) << 4 | (row % 8 + 1));
  put(0, 3, periods[3], 4, 0xF, 0x03);  // speed 3 keeps the song short
  return m;
}

// A pattern load at every tick, mostly backwards in the file: each order
// entry breaks at row 0 to the next, whose pattern differs, at speed 1 and
// six tempos, so the loads fall at every place within a mixing pass.
modgen::Module seeks() {
  static const uint8_t tempos[6] = {125, 100, 150, 90, 200, 173};
  static const uint16_t periods[6] = {428, 340, 254, 214, 320, 508};
  modgen::Module m;
  m.title = "h16 seeks";
  m.orders = {0};
  for (int i = 1; i < 120; ++i)
    m.orders.push_back(static_cast<uint8_t>((m.orders.back() + 1 + i * 7 % 5) % 6));
  m.patterns.resize(6);
  m.samples[0].data = modgen::square(64, 16);
  m.samples[0].volume = 48;
  m.samples[0].loopLength = 64;
  m.samples[1].data = modgen::saw(64, 32);
  m.samples[1].volume = 40;
  m.samples[1].loopLength = 64;
  for (size_t p = 0; p < 6; ++p) {
    auto& row = m.patterns[p].rows[0];
    row[0] = {periods[p], 1, 0x0, 0x00};
    row[1] = {periods[(p + 2) % 6], 2, 0xF, 0x01};
    row[2] = {0, 0, 0xF, tempos[p]};
    row[3] = {0, 0, 0xD, 0x00};
  }
  return m;
}

std::vector<std::pair<std::string, modgen::Module>> modules() {
  auto all = modgen::suite();
  all.emplace_back("PITCHES.MOD", pitches());
  all.emplace_back("SEEKS.MOD", seeks());
  return all;
}

modgen::Module byName(const std::string& name) {
  for (const auto& [n, m] : modules())
    if (n == name) return m;
  ADD_FAILURE() << "no module " << name;
  return {};
}

class ModPlayback : public testing::TestWithParam<size_t> {};

// The console lines from the title to "Closing...".
std::string playbackLines(const std::string& text) {
  const size_t from = text.find("Title: ");
  const size_t to = text.find("Closing...");
  if (from == std::string::npos || to == std::string::npos) return "";
  return text.substr(from, to + 10 - from);
}

// How the module reaches the card: mkfs.fat's arguments and whether the file
// is split around a hole left by a deleted file.
struct Card {
  std::string mkfs = "-F 16";
  bool fragmented = false;
};

void makeModuleCard(const ScratchDir& dir, const std::string& mod, const Card& card) {
  const std::string img = dir.file("card.img");
  if (!card.fragmented) {
    systest::makeCard(img, 32, card.mkfs, {mod});
    return;
  }
  const std::string a = dir.file("A.BIN"), hole = dir.file("HOLE.BIN"), c = dir.file("C.BIN");
  systest::writeFile(a, std::string(3 * 512, 'a'));
  systest::writeFile(hole, std::string(2 * 512, 'h'));
  systest::writeFile(c, std::string(2 * 512, 'c'));
  systest::makeCard(img, 32, card.mkfs, {a, hole, c});
  std::string log;
  ASSERT_EQ(systest::sh("MTOOLS_SKIP_CHECK=1 mdel -i " + img + " ::HOLE.BIN && "
                        "MTOOLS_SKIP_CHECK=1 mcopy -i " + img + " " + mod + " ::", &log), 0)
      << log;
}

// Plays `name` on the real image and compares the DAC capture with
// modrender's stream frame for frame; no underrun, no fault.
void expectPlaysLikeModrender(const std::string& name, const modgen::Module& module,
                              const Card& card, const std::vector<std::string>& simArgs) {
  ScratchDir dir("mod-" + name);
  const std::vector<uint8_t> bytes = modgen::write(module);
  const std::string mod = dir.file(name);
  systest::writeFile(mod, std::string(bytes.begin(), bytes.end()));
  makeModuleCard(dir, mod, card);

  std::string rendered;
  ASSERT_EQ(systest::sh(std::string(PLAYER_MODRENDER) + " " + mod + " --raw " +
                            dir.file("ref.raw"), &rendered), 0)
      << rendered;
  const std::vector<int16_t> ref = systest::readPcm16(dir.file("ref.raw"));
  ASSERT_GT(ref.size(), kRingFrames);
  ASSERT_EQ(ref[0], kFill);

  const double seconds = static_cast<double>(ref.size()) / kFrameRate + 3;
  std::vector<std::string> args = {systest::playerElf(), "--card", dir.file("card.img"),
                                   "--until", "Closing...", "--seconds", std::to_string(seconds),
                                   "--wav", dir.file("out.wav"), "--stats",
                                   dir.file("stats.json")};
  args.insert(args.end(), simArgs.begin(), simArgs.end());
  auto r = systest::runSim(args, dir);
  ASSERT_EQ(r.status, 0) << r.errors << r.console;
  // Same console lines: title, layout, heap map, output start and stop.
  const std::string expectLines = playbackLines(rendered);
  // modrender echoes the player's lines with bare line feeds.
  std::string gotLines = playbackLines(r.console);
  std::erase(gotLines, '\r');
  EXPECT_FALSE(expectLines.empty()) << rendered;
  EXPECT_EQ(gotLines, expectLines);

  const std::vector<int16_t> cap = systest::readWav(dir.file("out.wav"));
  // The silent handler sends 0 until audioStart; the ring then begins with its fill.
  size_t start = 0;
  while (start < cap.size() && cap[start] == 0) ++start;
  ASSERT_LT(start, cap.size());
  const size_t common = std::min(ref.size(), cap.size() - start);
  // The target stops within one ring of where the host stopped.
  EXPECT_GE(common + kRingFrames, ref.size());
  size_t mismatches = 0, first = 0;
  for (size_t i = 0; i < common; ++i) {
    const int16_t want = ref[i], got = cap[start + i];
    // Where no channel plays, a block may begin on either side of the fill.
    const bool silent = (want == kFill || want == 0) && (got == kFill || got == 0);
    if (got != want && !silent && mismatches++ == 0) first = i;
  }
  EXPECT_EQ(mismatches, 0u) << "first at frame " << first << " (" << first / kFrameRate
                            << " s): target " << cap[start + first] << ", host " << ref[first];

  const systest::Json stats = systest::readJson(dir.file("stats.json"));
  EXPECT_EQ(stats["underruns"]["slots"].number(), 0) << "ring underruns while playing";
  EXPECT_FALSE(stats["fault"].boolean());
}

TEST_P(ModPlayback, TargetImageMatchesModrender) {
  const auto [name, module] = modules()[GetParam()];
  expectPlaysLikeModrender(name, module, Card{}, {});
}

INSTANTIATE_TEST_SUITE_P(Modules, ModPlayback, testing::Range<size_t>(0, modules().size()),
                         [](const testing::TestParamInfo<size_t>& i) {
                           std::string n = modules()[i.param].first;
                           return n.substr(0, n.find('.'));
                         });

// Slow cards with 512-byte clusters, where a pattern load walks three
// clusters of the chain, often backwards: the load inside the tick must fit
// the ring's slack. At 1000 us three block reads outlast it (docs/card-kit.md),
// so there only a module that never changes pattern while playing is held to it.
struct LatencyCase {
  const char* module;
  int latencyMicros;
  bool fragmented;
};

class SlowCard : public testing::TestWithParam<LatencyCase> {};

TEST_P(SlowCard, PatternLoadsFitTheRing) {
  const LatencyCase& c = GetParam();
  expectPlaysLikeModrender(c.module, byName(c.module), Card{"-F 16 -s 1", c.fragmented},
                           {"--card-latency", std::to_string(c.latencyMicros)});
}

INSTANTIATE_TEST_SUITE_P(
    Latency, SlowCard,
    testing::Values(LatencyCase{"JUMPS.MOD", 100, false}, LatencyCase{"JUMPS.MOD", 300, false},
                    LatencyCase{"SEEKS.MOD", 100, false}, LatencyCase{"SEEKS.MOD", 300, false},
                    LatencyCase{"SEEKS.MOD", 300, true}, LatencyCase{"TONE.MOD", 1000, true},
                    LatencyCase{"PITCHES.MOD", 1000, false}),
    [](const testing::TestParamInfo<LatencyCase>& i) {
      std::string n = i.param.module;
      return n.substr(0, n.find('.')) + "_" + std::to_string(i.param.latencyMicros) + "us" +
             (i.param.fragmented ? "_fragmented" : "");
    });

}  // namespace
