// Modules of our own making played by the real image in lpc-sim and
// rendered by modrender (the host build of the same code): the DAC capture
// must equal the rendered stream frame for frame, without an underrun.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/modgen/modgen.h"
#include "tests/system/common/json.h"
#include "tests/system/common/systest.h"
#include "tools/common/modheap.h"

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

// Pattern loops in two channels: two loop ends on one row, then a loop
// nested in another channel's; at speed 1 the song still ends.
modgen::Module loops() {
  modgen::Module m;
  m.title = "loops in two channels";
  m.orders = {0, 1};
  m.patterns.resize(2);
  m.samples[0].data = modgen::square(64, 16);
  m.samples[0].loopLength = 64;
  m.samples[1].data = modgen::saw(64, 32);
  m.samples[1].loopLength = 64;
  const struct {
    size_t pattern, row, ch;
    modgen::Cell cell;
  } cells[] = {
      {0, 0, 0, {428, 1, 0xF, 0x01}}, {0, 4, 1, {0, 0, 0xE, 0x60}}, {0, 5, 0, {320, 2, 0x0, 0x00}},
      {0, 8, 1, {0, 0, 0xE, 0x62}},   {0, 8, 2, {0, 0, 0xE, 0x62}}, {0, 8, 3, {254, 1, 0x0, 0x00}},
      {1, 2, 1, {0, 0, 0xE, 0x60}},   {1, 3, 0, {214, 2, 0x0, 0x00}}, {1, 4, 2, {0, 0, 0xE, 0x60}},
      {1, 5, 3, {340, 1, 0x0, 0x00}}, {1, 6, 2, {0, 0, 0xE, 0x62}}, {1, 10, 1, {0, 0, 0xE, 0x61}},
  };
  for (const auto& c : cells) m.patterns[c.pattern].rows[c.row][c.ch] = c.cell;
  return m;
}

std::vector<std::pair<std::string, modgen::Module>> modules() {
  auto all = modgen::suite();
  all.emplace_back("PITCHES.MOD", pitches());
  all.emplace_back("SEEKS.MOD", seeks());
  all.emplace_back("LOOPS.MOD", loops());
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
  bool sdhc = false;
  unsigned megabytes = 32;  // FAT32 wants 40 at one sector a cluster
  std::optional<std::string> settings = std::nullopt;  // PLAYER.CFG, after the module
};

void makeModuleCard(const ScratchDir& dir, const std::string& mod, const Card& card) {
  const std::string img = dir.file("card.img");
  if (!card.fragmented) {
    std::vector<std::string> files = {mod};
    if (card.settings) {
      files.push_back(dir.file("PLAYER.CFG"));
      systest::writeFile(files.back(), *card.settings);
    }
    systest::makeCard(img, card.megabytes, card.mkfs, files);
    return;
  }
  const std::string a = dir.file("A.BIN"), hole = dir.file("HOLE.BIN"), c = dir.file("C.BIN");
  systest::writeFile(a, std::string(3 * 512, 'a'));
  systest::writeFile(hole, std::string(2 * 512, 'h'));
  systest::writeFile(c, std::string(2 * 512, 'c'));
  systest::makeCard(img, card.megabytes, card.mkfs, {a, hole, c});
  std::string log;
  ASSERT_EQ(systest::sh("MTOOLS_SKIP_CHECK=1 mdel -i " + img + " ::HOLE.BIN && "
                        "MTOOLS_SKIP_CHECK=1 mcopy -i " + img + " " + mod + " ::", &log), 0)
      << log;
}

// Frames of the DAC capture (from its first sound) unlike the rendered
// stream, where no channel plays either side of the fill counting as alike;
// the first such frame in *first.
size_t mismatches(const std::vector<int16_t>& ref, const std::vector<int16_t>& cap, size_t start, size_t* first) {
  const size_t common = std::min(ref.size(), cap.size() - start);
  size_t n = 0;
  for (size_t i = 0; i < common; ++i) {
    const int16_t want = ref[i], got = cap[start + i];
    // Where no channel plays, a block may begin on either side of the fill.
    const bool silent = (want == kFill || want == 0) && (got == kFill || got == 0);
    if (got != want && !silent && n++ == 0) *first = i;
  }
  return n;
}

// The first frame after the silent handler's zeros: the ring begins with its fill.
size_t soundStart(const std::vector<int16_t>& cap) {
  size_t start = 0;
  while (start < cap.size() && cap[start] == 0) ++start;
  return start;
}

// A listener's setting: modrender's option, and the console key sent while
// the player starts up, so that it waits in the UART for the first file's
// first idle poll, with the line the key prints.
struct Setting {
  const char* option;
  const char* key;
  const char* line;
};
constexpr Setting kAsWritten{"", nullptr, nullptr};
constexpr Setting kFullMix{" --full-mix", "0.001:a", "Mix: all channels\r\n"};
constexpr Setting kTracker{" --tracker", "0.001:t", "Effects: tracker\r\n"};

// Plays `name` on the real image and compares the DAC capture with
// modrender's stream frame for frame; no underrun, no fault. The rendered
// stream goes to `stream` when given, the console to `consoleOut`. With a
// setting the image gets its key before the first file and modrender its
// option.
void expectPlaysLikeModrender(const std::string& name, const modgen::Module& module,
                              const Card& card, const std::vector<std::string>& simArgs,
                              std::vector<int16_t>* stream = nullptr, const Setting& setting = kAsWritten,
                              systest::Json* statsOut = nullptr, std::string* consoleOut = nullptr) {
  ScratchDir dir("mod-" + name);
  const std::vector<uint8_t> bytes = modgen::write(module);
  const std::string mod = dir.file(name);
  systest::writeFile(mod, std::string(bytes.begin(), bytes.end()));
  makeModuleCard(dir, mod, card);

  // A song that never ends is cut at a minute, so the image then fails to
  // reach its end in seconds instead of playing for ten minutes.
  std::string rendered;
  const std::string render = std::string(PLAYER_MODRENDER) + " " + mod + setting.option +
                             " --seconds 60 --raw ";
  ASSERT_EQ(systest::sh(render + dir.file("ref.raw"), &rendered), 0) << rendered;
  const std::vector<int16_t> ref = systest::readPcm16(dir.file("ref.raw"));
  // Streamed samples sound exactly as they would with room for all in the heap.
  if (!tools::planModHeap(bytes.data(), bytes.size()).fits) {
    std::string roomLog;
    ASSERT_EQ(systest::sh(render + dir.file("room.raw") + " --room", &roomLog), 0) << roomLog;
    EXPECT_TRUE(ref == systest::readPcm16(dir.file("room.raw"))) << "modrender streaming and with room differ";
  }
  if (stream != nullptr) *stream = ref;
  ASSERT_GT(ref.size(), kRingFrames);
  ASSERT_EQ(ref[0], kFill);

  const double seconds = static_cast<double>(ref.size()) / kFrameRate + 3;
  std::vector<std::string> args = {systest::playerElf(), "--card", dir.file("card.img"),
                                   "--until", "Closing...", "--seconds", std::to_string(seconds),
                                   "--wav", dir.file("out.wav"), "--stats",
                                   dir.file("stats.json")};
  if (card.sdhc) args.insert(args.end(), {"--card-type", "sdhc"});
  args.insert(args.end(), simArgs.begin(), simArgs.end());
  if (setting.key != nullptr) args.insert(args.end(), {"--keys", setting.key});
  auto r = systest::runSim(args, dir);
  ASSERT_EQ(r.status, 0) << r.errors << r.console;
  if (consoleOut != nullptr) *consoleOut = r.console;
  // The first idle poll, right after the output starts, takes the key.
  if (setting.line != nullptr) {
    const size_t keyLine = r.console.find(setting.line);
    ASSERT_NE(keyLine, std::string::npos) << r.console;
    const std::string start = "[audioStart]\r\n";
    EXPECT_EQ(keyLine, r.console.find(start) + start.size()) << r.console;
    r.console.erase(keyLine, std::string(setting.line).size());
  }
  // Same console lines: title, layout, heap map, output start and stop.
  const std::string expectLines = playbackLines(rendered);
  // modrender echoes the player's lines with bare line feeds.
  std::string gotLines = playbackLines(r.console);
  std::erase(gotLines, '\r');
  EXPECT_FALSE(expectLines.empty()) << rendered;
  EXPECT_EQ(gotLines, expectLines);

  const std::vector<int16_t> cap = systest::readWav(dir.file("out.wav"));
  const size_t start = soundStart(cap);
  ASSERT_LT(start, cap.size());
  // The target stops within one ring of where the host stopped.
  EXPECT_GE(std::min(ref.size(), cap.size() - start) + kRingFrames, ref.size());
  size_t first = 0;
  EXPECT_EQ(mismatches(ref, cap, start, &first), 0u) << "first at frame " << first << " (" << first / kFrameRate
                                                     << " s): target " << cap[start + first] << ", host " << ref[first];

  const systest::Json stats = systest::readJson(dir.file("stats.json"));
  EXPECT_EQ(stats["underruns"]["slots"].number(), 0) << "ring underruns while playing";
  EXPECT_FALSE(stats["fault"].boolean());
  if (statsOut != nullptr) *statsOut = stats;
}

TEST_P(ModPlayback, TargetImageMatchesModrender) {
  const auto [name, module] = modules()[GetParam()];
  expectPlaysLikeModrender(name, module, Card{}, {});
}

TEST_P(ModPlayback, TargetImageMatchesModrenderInTheFullMix) {
  const auto [name, module] = modules()[GetParam()];
  expectPlaysLikeModrender(name, module, Card{}, {}, nullptr, kFullMix);
}

TEST_P(ModPlayback, TargetImageMatchesModrenderWithTheTrackerEffects) {
  const auto [name, module] = modules()[GetParam()];
  expectPlaysLikeModrender(name, module, Card{}, {}, nullptr, kTracker);
}

INSTANTIATE_TEST_SUITE_P(Modules, ModPlayback, testing::Range<size_t>(0, modules().size()),
                         [](const testing::TestParamInfo<size_t>& i) {
                           std::string n = modules()[i.param].first;
                           return n.substr(0, n.find('.'));
                         });

// Bytes of one stream window's heap block in the plan of a module; 0: none.
uint32_t windowBlockBytes(const std::vector<uint8_t>& bytes) {
  for (const tools::HeapBlock& b : tools::planModHeap(bytes.data(), bytes.size()).blocks)
    if (std::string(b.what) == "window") return b.bytes;
  return 0;
}

// A module a little too big for the heap: the sample that would crowd out
// the pattern buffer streams from the card, the others play from the heap,
// and so do all the rows.
TEST(ModTooBig, PlaysItsRowsWithTheUnplacedSampleFromTheCard) {
  modgen::Module m;
  m.title = "a little too big";
  m.orders = {0};
  m.patterns.resize(1);
  m.samples[0].data = modgen::square(64, 16);
  m.samples[0].loopLength = 64;
  m.samples[1].data = modgen::saw(3000, 50);  // its block would leave less than the pattern's
  m.samples[2].data = modgen::saw(64, 32);
  m.samples[2].loopLength = 64;
  auto& rows = m.patterns[0].rows;
  rows[0][0] = {428, 1, 0x0, 0x00};
  rows[0][1] = {0, 0, 0xF, 0x02};
  rows[8][0] = {0, 0, 0xE, 0xC1};   // cut: silence from here
  rows[16][3] = {428, 2, 0x0, 0x00};
  rows[32][3] = {428, 3, 0x0, 0x00};
  const std::vector<uint8_t> bytes = modgen::write(m);
  ASSERT_FALSE(tools::planModHeap(bytes.data(), bytes.size()).fits);

  std::vector<int16_t> ref;
  expectPlaysLikeModrender("TOOBIG.MOD", m, Card{}, {}, &ref);
  // Row r is read 256 fill frames and six lead-in ticks after the start, two ticks a row.
  auto rowStart = [](size_t r) { return kRingFrames + 6 * 882 + r * 2 * 882; };
  auto sounds = [&](size_t fromRow, size_t toRow) {
    for (size_t i = rowStart(fromRow); i < rowStart(toRow) && i < ref.size(); ++i)
      if (ref[i] != kFill && ref[i] != 0) return true;
    return false;
  };
  ASSERT_GE(ref.size(), rowStart(64)) << "all 64 rows play";
  EXPECT_TRUE(sounds(1, 8)) << "sample 1";
  EXPECT_FALSE(sounds(10, 16)) << "the cut";
  EXPECT_TRUE(sounds(16, 32)) << "sample 2 streams";
  EXPECT_TRUE(sounds(33, 64)) << "sample 3";
}

// Every rule of the tracker effects on heap samples and on streamed ones:
// arpeggios, portamento notes, slides with 00, vibrato memories, note delays
// and retriggers of streamed samples, on a card at 300 us: no underrun, and
// the image plays as modrender --tracker.
modgen::Module trackerEffects() {
  modgen::Module m;
  m.title = "tracker effects";
  m.orders = {0, 1};
  m.patterns.resize(2);
  m.samples[0].data = modgen::square(64, 16);
  m.samples[0].loopLength = 64;
  m.samples[0].finetune = 3;
  m.samples[1].data = modgen::saw(64, 32);
  m.samples[1].loopLength = 64;
  for (size_t s = 2; s < 5; ++s) {
    m.samples[s].data = s % 2 ? modgen::saw(9000, 40) : modgen::sine(9000, 70);
    m.samples[s].volume = 50;
  }
  m.samples[4].loopStart = 2000;
  m.samples[4].loopLength = 7000;
  const struct {
    size_t pattern, row, ch;
    modgen::Cell cell;
  } cells[] = {
      {0, 0, 0, {428, 1, 0x0, 0x47}},  {0, 0, 3, {214, 3, 0xE, 0x92}}, {0, 1, 0, {0, 0, 0x0, 0x37}},
      {0, 2, 0, {404, 2, 0x3, 0x08}},  {0, 2, 3, {0, 0, 0xE, 0x93}},   {0, 3, 0, {381, 0, 0x5, 0x01}},
      {0, 4, 0, {0, 0, 0x1, 0x00}},    {0, 4, 3, {254, 4, 0xE, 0xD2}}, {0, 5, 0, {0, 0, 0x2, 0x04}},
      {0, 6, 0, {428, 1, 0x4, 0x46}},  {0, 6, 3, {0, 0, 0xE, 0x91}},   {0, 7, 0, {0, 0, 0x4, 0x30}},
      {0, 8, 0, {0, 0, 0x4, 0x02}},    {0, 8, 3, {320, 5, 0xE, 0xD1}}, {0, 9, 0, {0, 0, 0xE, 0x44}},
      {0, 10, 0, {360, 2, 0x4, 0x00}}, {0, 10, 3, {190, 3, 0xE, 0xD4}}, {0, 12, 0, {0, 0, 0x6, 0x02}},
      {0, 12, 3, {285, 5, 0x0, 0x37}}, {0, 14, 3, {0, 0, 0xE, 0x92}},  {0, 15, 0, {0, 0, 0xD, 0x00}},
      {1, 0, 0, {226, 2, 0xE, 0xD7}},  {1, 0, 3, {428, 4, 0xE, 0x93}}, {1, 1, 0, {0, 0, 0xF, 0x03}},
      {1, 2, 3, {381, 3, 0xE, 0xD2}},  {1, 4, 3, {0, 0, 0xE, 0x91}},   {1, 8, 0, {0, 0, 0xD, 0x00}},
  };
  for (const auto& c : cells) m.patterns[c.pattern].rows[c.row][c.ch] = c.cell;
  return m;
}

TEST(TrackerEffects, PlayAsModrenderOnASlowCardWithStreamedSamples) {
  const modgen::Module m = trackerEffects();
  const std::vector<uint8_t> bytes = modgen::write(m);
  ASSERT_FALSE(tools::planModHeap(bytes.data(), bytes.size()).fits) << "the long samples stream";
  expectPlaysLikeModrender("TRACKER.MOD", m, Card{"-F 16 -s 1"}, {"--card-latency", "300"}, nullptr, kTracker);
}

// The card's PLAYER.CFG: a short tune whose arpeggio sounds only under the
// tracker effects and whose channel 1 only in the full mix.
modgen::Module settingsTune() {
  modgen::Module m;
  m.title = "card settings";
  m.orders = {0};
  m.patterns.resize(1);
  m.samples[0].data = modgen::square(64, 16);
  m.samples[0].loopLength = 64;
  m.samples[1].data = modgen::saw(64, 32);
  m.samples[1].loopLength = 64;
  auto& rows = m.patterns[0].rows;
  rows[0][0] = {428, 1, 0x0, 0x47};
  rows[0][1] = {320, 2, 0x0, 0x00};
  rows[0][2] = {0, 0, 0xF, 0x03};
  rows[4][0] = {0, 0, 0x0, 0x37};
  rows[8][0] = {0, 0, 0xD, 0x00};
  return m;
}

constexpr Setting kBoth{" --full-mix --tracker", nullptr, nullptr};

// The tune sounds different under each setting, so playing it tells them apart.
TEST(CardSettings, EachSettingChangesTheTune) {
  ScratchDir dir("mod-settings-render");
  const std::vector<uint8_t> bytes = modgen::write(settingsTune());
  const std::string mod = dir.file("TUNE.MOD");
  systest::writeFile(mod, std::string(bytes.begin(), bytes.end()));
  std::vector<std::vector<int16_t>> renders;
  for (const char* option : {"", " --full-mix", " --tracker", " --full-mix --tracker"}) {
    std::string log;
    ASSERT_EQ(systest::sh(std::string(PLAYER_MODRENDER) + " " + mod + option + " --raw " + dir.file("r.raw"), &log), 0)
        << log;
    renders.push_back(systest::readPcm16(dir.file("r.raw")));
  }
  for (size_t a = 0; a < renders.size(); ++a)
    for (size_t b = a + 1; b < renders.size(); ++b) EXPECT_NE(renders[a], renders[b]) << a << " and " << b;
}

struct SettingsCase {
  const char* name;
  std::optional<std::string> file;  // PLAYER.CFG; none on the card without
  const char* lines;                // the console's between the listing and the first file
  Setting plays;                    // the first file as modrender plays it so
};

const SettingsCase kSettingsCases[] = {
    {"NoFile", std::nullopt, "", kAsWritten},
    {"FullMix", "mix=full\n", "Mix: all channels\r\n", {" --full-mix", nullptr, nullptr}},
    {"Tracker", "effects=tracker\n", "Effects: tracker\r\n", {" --tracker", nullptr, nullptr}},
    {"BothAnyCaseCrLfBlanks", "MIX=Full\r\n\r\n  effects = Tracker \r\n", "Mix: all channels\r\nEffects: tracker\r\n",
     kBoth},
    {"JunkLinesNamedOnce",
     "# my card\nmix=full\nvolume\xE9=3\n\n\x1b[2Jeffects=trackers\nmix=full and every channel\neffects=tracker",
     "PLAYER.CFG: line 1 ignored: #mycard\r\nPLAYER.CFG: line 3 ignored: volume?=3\r\n"
     "PLAYER.CFG: line 5 ignored: [2Jeffects=trackers\r\nPLAYER.CFG: line 6 ignored: mix=fullandeverychan\r\n"
     "Mix: all channels\r\nEffects: tracker\r\n",
     kBoth},
    {"ReadUpToByte512", "mix=full\n" + std::string(600, '#') + "\neffects=tracker\n",
     "PLAYER.CFG: line 2 ignored: ####################\r\nMix: all channels\r\n", {" --full-mix", nullptr, nullptr}},
};

class CardSettingsTaken : public testing::TestWithParam<size_t> {};

// What the console shows between the listing and the first file.
std::string settingsLines(const std::string& console) {
  const std::string listed = " bytes )\r\n";
  const size_t play = console.find("Playing file ");
  const size_t last = console.rfind(listed, play);
  if (play == std::string::npos || last == std::string::npos) return "(no listing or no file played)";
  return console.substr(last + listed.size(), play - last - listed.size());
}

// The card's settings are said on the console and the first file plays with
// them: the DAC capture is modrender's with the same settings.
TEST_P(CardSettingsTaken, BeforeTheFirstFile) {
  const SettingsCase& c = kSettingsCases[GetParam()];
  Card card;
  card.settings = c.file;
  std::string console;
  expectPlaysLikeModrender("CFG" + std::to_string(GetParam()) + ".MOD", settingsTune(), card, {}, nullptr, c.plays,
                           nullptr, &console);
  EXPECT_EQ(settingsLines(console), c.lines) << console;
}

INSTANTIATE_TEST_SUITE_P(Cards, CardSettingsTaken, testing::Range<size_t>(0, std::size(kSettingsCases)),
                         [](const testing::TestParamInfo<size_t>& i) { return kSettingsCases[i.param].name; });

// A card taken out and put back is mounted again, and its settings taken
// again: the full mix turned off by key a is on again for the first file.
TEST(CardSettings, TakenAgainWhenTheCardIsMountedAgain) {
  ScratchDir dir("mod-settings-remount");
  std::string raw;
  for (int i = 0; i < 2 * 44100; ++i) {
    const int16_t v = (i / 50) % 2 ? 2000 : -2000;
    raw += static_cast<char>(v & 0xFF);
    raw += static_cast<char>((v >> 8) & 0xFF);
  }
  systest::writeFile(dir.file("A.RAW"), raw);
  systest::writeFile(dir.file("PLAYER.CFG"), "mix=full\n");
  systest::makeCard(dir.file("card.img"), 32, "-F 16", {dir.file("A.RAW"), dir.file("PLAYER.CFG")});
  auto r = systest::runSim({systest::playerElf(), "--card", dir.file("card.img"), "--keys", "1.0:a", "--fault",
                            "eject:from=1.5,until=2.0", "--seconds", "4.5"},
                           dir);
  ASSERT_EQ(r.status, 0) << r.errors << r.console;
  const std::string& t = r.console;
  const std::string taken = "PLAYER  CFG ( 9 bytes )\r\nMix: all channels\r\nPlaying file A.RAW...\r\n";
  const size_t first = t.find(taken);
  ASSERT_NE(first, std::string::npos) << t;
  const size_t off = t.find("Mix: as panned\r\n", first);
  const size_t lost = t.find("Card lost, looking for a card...", first);
  const size_t again = t.find(taken, first + 1);
  EXPECT_LT(off, lost) << t;
  EXPECT_NE(lost, std::string::npos) << t;
  EXPECT_NE(again, std::string::npos) << t;
  EXPECT_GT(again, lost) << t;
}

// A short loop takes the heap block a larger one-shot took in sample order,
// so the one-shots stream through the largest windows instead of the
// smallest: the note at period 85 (0.95 bytes a frame) is no longer held to
// 0.89, and the player's frames are modrender's, with room for every sample
// too.
TEST(ModTooBig, TheSamplesDearestToStreamTakeTheHeapAndPlayAsWithRoom) {
  modgen::Module m;
  m.samples[0].data = modgen::saw(1900, 40);
  m.samples[1].data = modgen::sine(3000, 60);
  m.samples[2] = {modgen::square(64, 16), 0, 64, 32, 32};
  m.title = "placed by cost";
  m.orders = {0};
  m.patterns.resize(1);
  auto& rows = m.patterns[0].rows;
  rows[0][0] = {85, 1, 0x0, 0x00};
  rows[0][1] = {0, 0, 0xF, 0x03};
  rows[0][3] = {428, 3, 0x0, 0x00};
  rows[16][0] = {214, 2, 0x0, 0x00};
  rows[16][3] = {113, 1, 0x0, 0x00};
  rows[32][0] = {170, 3, 0x0, 0x00};
  rows[32][3] = {85, 2, 0x0, 0x00};
  const std::vector<uint8_t> bytes = modgen::write(m);
  EXPECT_EQ(tools::unplacedSamples(tools::planModHeap(bytes.data(), bytes.size())), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(windowBlockBytes(bytes), 750u);
  expectPlaysLikeModrender("BYCOST.MOD", m, Card{}, {"--card-latency", "300"});
}

// Random modules with 40-60 KB of samples, most of them streamed, on every
// kind of card and a fragmented file: the same frames as with room for all.
struct StreamCase {
  uint32_t seed;
  uint32_t sampleBytes;
  Card card;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << "seed " << c.seed << ", card " << c.card.mkfs; }

class Streaming : public testing::TestWithParam<StreamCase> {};

TEST_P(Streaming, PlaysAsWithRoomForEverySample) {
  const StreamCase& c = GetParam();
  const modgen::Module m = modgen::randomModule(c.seed, c.sampleBytes);
  expectPlaysLikeModrender("RND" + std::to_string(c.seed) + ".MOD", m, c.card, {});
}

INSTANTIATE_TEST_SUITE_P(
    Random, Streaming,
    testing::Values(StreamCase{1, 40000, Card{"-F 16", false, false}},
                    StreamCase{2, 60000, Card{"-F 32 -s 1", false, true, 40}},
                    StreamCase{3, 50000, Card{"-F 16 -s 1", true, true}},
                    StreamCase{4, 45000, Card{"-F 32 -s 1", true, false, 40}}),
    [](const testing::TestParamInfo<StreamCase>& i) {
      const Card& c = i.param.card;
      return "Seed" + std::to_string(i.param.seed) + (c.mkfs.find("32") != std::string::npos ? "_Fat32" : "_Fat16") +
             (c.sdhc ? "_Sdhc" : "_Sdsc") + (c.fragmented ? "_Fragmented" : "");
    });

// Slow cards with 512-byte clusters, where a pattern load walks three
// clusters of the chain, often backwards. The playback loop reads a new
// pattern's rows between passes, so that even at 1000 us, where its three
// block reads would outlast the ring's slack, no pass waits for them.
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
                    LatencyCase{"JUMPS.MOD", 1000, false}, LatencyCase{"SEEKS.MOD", 1000, true},
                    LatencyCase{"PITCHES.MOD", 1000, false},
                    // A new pattern's rows are read in steps: slow cards too.
                    LatencyCase{"JUMPS.MOD", 2000, false}, LatencyCase{"SEEKS.MOD", 2000, true},
                    LatencyCase{"JUMPS.MOD", 5000, false}),
    [](const testing::TestParamInfo<LatencyCase>& i) {
      std::string n = i.param.module;
      return n.substr(0, n.find('.')) + "_" + std::to_string(i.param.latencyMicros) + "us" +
             (i.param.fragmented ? "_fragmented" : "");
    });

// bench/stream's module (four streamed 8 KB samples, all four notes every 16
// rows) on cards of 300 and 500 us: what the playback loop reads between
// passes (only while more than 5/8 of the ring is ahead, the long loop's start
// read behind its end, one card read a call) keeps every channel fed, so the
// frames are those of modrender --room, and no pass waits for the card: the
// worst takes at most half the ring's slack.
class BetweenPasses : public testing::TestWithParam<int> {};

TEST_P(BetweenPasses, ReadsKeepEveryChannelFedAndNoPassWaits) {
  const int latency = GetParam();
  constexpr double kHalfSlackCycles = 1.45e-3 * 67737600;  // half of 2.90 ms
  systest::Json stats;
  expectPlaysLikeModrender("BENCH" + std::to_string(latency) + ".MOD", modgen::streamBench(113), Card{},
                           {"--card-latency", std::to_string(latency)}, nullptr, kAsWritten, &stats);
  double worstPass = -1;
  for (const systest::Json& f : stats["functions"].items())
    if (f["name"].text() == "fw::doMix()") worstPass = f["worst"].number();
  EXPECT_GE(worstPass, 0) << "doMix not in the statistics";
  EXPECT_LE(worstPass, kHalfSlackCycles) << "worst pass " << worstPass / 67737.6 << " ms";
}

INSTANTIATE_TEST_SUITE_P(Latency, BetweenPasses, testing::Values(300, 500),
                         [](const testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "us"; });

// Four streamed channels at the top note on a card too slow for them: some
// passes end after the interrupt has sent frames they were still mixing, and
// later the output slips. No frame is heard wrong before the statistics count
// an underrun, not even one a late pass had only partly mixed (a slot counts
// as refilled once the pass that wrote it has moved the mix pointer past it,
// not at the storing channel's write).
TEST(StreamingOnASlowCard, NoFrameIsHeardWrongBeforeTheFirstUnderrun) {
  modgen::Module m;
  m.title = "slow card";
  for (size_t s = 0; s < 4; ++s) {
    m.samples[s].data = s % 2 ? modgen::saw(6000, 64) : modgen::sine(6000, 96);
    m.samples[s].loopLength = 6000;
  }
  m.orders = {0};
  m.patterns.resize(1);
  for (size_t r = 0; r < modgen::kRows; r += 16)
    for (size_t c = 0; c < modgen::kChannels; ++c) m.patterns[0].rows[r][c] = {113, static_cast<uint8_t>(c + 1), 0, 0};
  m.patterns[0].rows[0][0].effect = 0xF;
  m.patterns[0].rows[0][0].param = 3;

  ScratchDir dir("mod-slow-stream");
  const std::vector<uint8_t> bytes = modgen::write(m);
  const std::string mod = dir.file("SLOW.MOD");
  systest::writeFile(mod, std::string(bytes.begin(), bytes.end()));
  makeModuleCard(dir, mod, Card{});
  std::string log;
  ASSERT_EQ(systest::sh(std::string(PLAYER_MODRENDER) + " " + mod + " --room --raw " + dir.file("ref.raw"), &log), 0)
      << log;
  const std::vector<int16_t> ref = systest::readPcm16(dir.file("ref.raw"));
  auto r = systest::runSim({systest::playerElf(), "--card", dir.file("card.img"), "--card-latency", "1500",
                            "--until", "Closing...", "--seconds", std::to_string(ref.size() / kFrameRate + 3),
                            "--wav", dir.file("out.wav"), "--stats", dir.file("stats.json")},
                           dir);
  ASSERT_EQ(r.status, 0) << r.errors << r.console;
  const std::vector<int16_t> cap = systest::readWav(dir.file("out.wav"));
  const size_t start = soundStart(cap);
  size_t first = 0;
  ASSERT_GT(mismatches(ref, cap, start, &first), 0u) << "the card keeps up: no late pass to see";
  const systest::Json stats = systest::readJson(dir.file("stats.json"));
  const systest::Json stretches = stats["underruns"]["stretches"];
  ASSERT_FALSE(stretches.items().empty()) << "frames heard wrong, none counted";
  // The capture holds every frame the DAC took, one each 1/44,100 s up to the end.
  const double dacStart = stats["time"]["seconds"].number() - stats["dac"]["frames"].number() / kFrameRate;
  const double wrongAt = dacStart + static_cast<double>(start + first) / kFrameRate;
  EXPECT_LE(stretches.items()[0]["at"].number(), wrongAt + 0.001)
      << "a frame heard wrong at " << wrongAt << " s, the first underrun counted later";
}

}  // namespace

namespace {

// Four channels on looping streamed samples of 6,000 bytes, notes at
// `period` every 16 rows: on four such samples in the largest windows, or,
// with `smallWindows`, all on one, beside three loops whose blocks the plan
// takes although they leave the smallest windows (266 bytes).
modgen::Module fourStreamed(uint16_t period, bool smallWindows) {
  modgen::Module m;
  m.title = "fast streamed notes";
  const size_t streamed = smallWindows ? 3 : 0;
  if (smallWindows) {
    const uint32_t loops[] = {770, 820, 400};
    for (size_t s = 0; s < 3; ++s) {
      m.samples[s].data = modgen::square(loops[s], 10);
      m.samples[s].loopLength = loops[s];
    }
  }
  for (size_t s = streamed; s < 4; ++s) {
    m.samples[s].data = s % 2 ? modgen::saw(6000, 64) : modgen::sine(6000, 96);
    m.samples[s].loopLength = 6000;
  }
  m.orders = {0};
  m.patterns.resize(1);
  for (size_t r = 0; r < 48; r += 16)
    for (size_t c = 0; c < modgen::kChannels; ++c)
      m.patterns[0].rows[r][c] = {period, static_cast<uint8_t>(smallWindows ? 4 : c + 1), 0, 0};
  m.patterns[0].rows[0][0].effect = 0xF;
  m.patterns[0].rows[0][0].param = 3;
  return m;
}

// Period 1 on four streamed channels: each steps no faster than its window
// can feed, so the card keeps up, at 300 us too, in the largest windows and
// the smallest, and the frames are modrender's (and those with room).
TEST(StreamedStep, PeriodOneOnFourStreamedChannelsKeepsUpWithTheDac) {
  for (const bool smallWindows : {false, true}) {
    const modgen::Module m = fourStreamed(1, smallWindows);
    EXPECT_EQ(windowBlockBytes(modgen::write(m)), smallWindows ? 268u : 766u);
    expectPlaysLikeModrender(smallWindows ? "P1SMALL.MOD" : "P1.MOD", m, Card{}, {"--card-latency", "300"});
  }
}

// Order entry 0 naming pattern 255: its notes and its F02 are heard from the
// first row.
TEST(ModFiles, PatternTwoHundredFiftyFiveAtOrderZeroPlays) {
  modgen::Module m;
  m.title = "pattern 255";
  m.samples[0].data = modgen::square(64, 16);
  m.samples[0].loopLength = 64;
  m.orders = {255};
  m.patterns.resize(256);
  m.patterns[255].rows[0][0] = {428, 1, 0xF, 0x02};
  m.patterns[255].rows[8][0] = {0, 0, 0xD, 0x00};
  std::vector<int16_t> ref;
  expectPlaysLikeModrender("P255.MOD", m, Card{}, {}, &ref);
  // 256 fill frames and six lead-in ticks; row 0 is read at the seventh, then
  // nine rows at speed 2.
  const size_t row0 = kRingFrames + 7 * 882;
  ASSERT_GT(ref.size(), row0 + 882);
  EXPECT_NE(ref[row0 + 100], kFill) << "row 0 sounds";
  EXPECT_LT(ref.size(), row0 + 10 * 2 * 882) << "at speed 2";
}

// A jump back is the song's loop point: the song ends after the jump's row
// instead of playing on into the entries after it.
TEST(ModFiles, AJumpBackEndsTheSong) {
  modgen::Module m;
  m.title = "jump back";
  m.samples[0].data = modgen::square(64, 16);
  m.samples[0].loopLength = 64;
  m.orders = {0, 1, 2};
  m.patterns.resize(3);
  for (size_t p = 0; p < 3; ++p) m.patterns[p].rows[0][0] = {static_cast<uint16_t>(428 - 50 * p), 1, 0, 0};
  m.patterns[1].rows[3][3] = {0, 0, 0xB, 0x00};
  std::vector<int16_t> ref;
  expectPlaysLikeModrender("BACK.MOD", m, Card{}, {}, &ref);
  // Lead-in, 64 rows of order 0 and rows 0..3 of order 1, then the row tick that ends it.
  const size_t frames = kRingFrames + (6 + 68 * 6 + 1) * 882;
  EXPECT_LE(ref.size(), frames + kRingFrames);
  EXPECT_GE(ref.size() + kRingFrames, frames - 882);
}

// A module whose file ends after its pattern, played after one whose sample
// sat in the heap: silence, not the old sample's bytes.
TEST(ModFiles, ATruncatedModulePlaysSilenceWhereItsSamplesAreMissing) {
  ScratchDir dir("mod-truncated");
  modgen::Module loud;
  loud.title = "loud";
  loud.samples[0].data = modgen::square(1800, 16);
  loud.samples[0].loopLength = 1800;
  loud.orders = {0};
  loud.patterns.resize(1);
  loud.patterns[0].rows[0][0] = {214, 1, 0xC, 64};
  loud.patterns[0].rows[4][0] = {0, 0, 0xD, 0x00};
  modgen::Module cut = loud;
  cut.title = "truncated";
  cut.patterns[0].rows[4][0] = {};
  const std::vector<uint8_t> a = modgen::write(loud), b = modgen::write(cut);
  systest::writeFile(dir.file("A.MOD"), std::string(a.begin(), a.end()));
  systest::writeFile(dir.file("B.MOD"), std::string(b.begin(), b.begin() + 1084 + 1024));
  systest::makeCard(dir.file("card.img"), 32, "-F 16", {dir.file("A.MOD"), dir.file("B.MOD")});
  std::string log;
  ASSERT_EQ(systest::sh(std::string(PLAYER_MODRENDER) + " " + dir.file("A.MOD") + " --quiet --raw " + dir.file("a.raw"),
                        &log), 0) << log;
  ASSERT_EQ(systest::sh(std::string(PLAYER_MODRENDER) + " " + dir.file("B.MOD") + " --quiet --seconds 3 --raw " +
                            dir.file("b.raw"), &log), 0) << log;
  const std::vector<int16_t> refA = systest::readPcm16(dir.file("a.raw")), refB = systest::readPcm16(dir.file("b.raw"));
  auto silent = [](int16_t v) { return v == kFill || v == 0; };
  ASSERT_TRUE(std::all_of(refB.begin(), refB.end(), silent)) << "modrender";
  auto r = systest::runSim({systest::playerElf(), "--card", dir.file("card.img"), "--seconds",
                            std::to_string(refA.size() / kFrameRate + 3.5), "--wav", dir.file("out.wav")}, dir);
  ASSERT_EQ(r.status, 0) << r.errors << r.console;
  ASSERT_NE(r.console.find("Title: [truncated]"), std::string::npos) << r.console;
  const std::vector<int16_t> cap = systest::readWav(dir.file("out.wav"));
  const size_t start = soundStart(cap);
  size_t first = 0;
  EXPECT_EQ(mismatches(refA, cap, start, &first), 0u) << "A.MOD at frame " << first;
  const size_t after = start + refA.size() + kRingFrames;
  ASSERT_LT(after + 44100, cap.size());
  const size_t loud_frames = static_cast<size_t>(std::count_if(cap.begin() + static_cast<std::ptrdiff_t>(after),
                                                               cap.end(), [&](int16_t v) { return !silent(v); }));
  EXPECT_EQ(loud_frames, 0u) << "B.MOD plays what the heap held";
}

}  // namespace
