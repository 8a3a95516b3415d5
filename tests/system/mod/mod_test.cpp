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

std::vector<std::pair<std::string, modgen::Module>> modules() {
  auto all = modgen::suite();
  all.emplace_back("PITCHES.MOD", pitches());
  return all;
}

class ModPlayback : public testing::TestWithParam<size_t> {};

// The console lines from the title to "Closing...".
std::string playbackLines(const std::string& text) {
  const size_t from = text.find("Title: ");
  const size_t to = text.find("Closing...");
  if (from == std::string::npos || to == std::string::npos) return "";
  return text.substr(from, to + 10 - from);
}

TEST_P(ModPlayback, TargetImageMatchesModrender) {
  const auto [name, module] = modules()[GetParam()];
  ScratchDir dir("mod-" + name);
  const std::vector<uint8_t> bytes = modgen::write(module);
  const std::string mod = dir.file(name);
  systest::writeFile(mod, std::string(bytes.begin(), bytes.end()));
  systest::makeCard(dir.file("card.img"), 32, "-F 16", {mod});

  std::string rendered;
  ASSERT_EQ(systest::sh(std::string(PLAYER_MODRENDER) + " " + mod + " --raw " +
                            dir.file("ref.raw"), &rendered), 0)
      << rendered;
  const std::vector<int16_t> ref = systest::readPcm16(dir.file("ref.raw"));
  ASSERT_GT(ref.size(), kRingFrames);
  ASSERT_EQ(ref[0], kFill);

  const double seconds = static_cast<double>(ref.size()) / kFrameRate + 3;
  auto r = systest::runSim({systest::playerElf(), "--card", dir.file("card.img"), "--until",
                            "Closing...", "--seconds", std::to_string(seconds), "--wav",
                            dir.file("out.wav"), "--stats", dir.file("stats.json")},
                           dir);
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

INSTANTIATE_TEST_SUITE_P(Modules, ModPlayback, testing::Range<size_t>(0, modules().size()),
                         [](const testing::TestParamInfo<size_t>& i) {
                           std::string n = modules()[i.param].first;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
