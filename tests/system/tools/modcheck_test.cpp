// modcheck on files of our own making: what a file is, the heap fit, the
// song's end, the effects, the differences from common trackers and the
// channel warning.
#include <gtest/gtest.h>

#include <random>

#include "tests/system/tools/tooltest.h"

namespace {

using systest::ScratchDir;
using tooltest::q;

struct Case {
  const char* name;
  modgen::Module module;
  int status;
  std::vector<std::string> says;
  std::vector<std::string> never;
  std::string options = "";
};

modgen::Module withCells(modgen::Module m, std::initializer_list<std::pair<int, modgen::Cell>> cells) {
  int row = 1;
  for (const auto& [channel, cell] : cells) m.patterns[0].rows[static_cast<size_t>(row++)][static_cast<size_t>(channel)] = cell;
  return m;
}

modgen::Module songLengthZero() {
  modgen::Module m = tooltest::smallModule(3200);
  m.songLength = 0;
  return m;
}

std::vector<Case> cases() {
  const uint16_t c2 = static_cast<uint16_t>(modgen::notePeriod("C-2"));
  return {
      {"fits", tooltest::smallModule(1000), 0,
       {"plays on the player (", "sample 1: 1002", "pattern 1026", "total 4142, free rest 978", "effects:",
        "D   pattern break"},
       {"warning", "stream"}},
      {"streams", tooltest::smallModule(3200), 0,
       {"plays on the player (1.2 s); 1 sample streams from the card (1): keep the file contiguous",
        "window 766, window 766", "room for sample blocks 3068"},
       {"silent"}},
      {"effects_and_differences",
       withCells(tooltest::smallModule(), {{0, {0, 0, 0x0, 0x37}}, {0, {0, 0, 0xE, 0xD3}}, {3, {c2, 1, 0xA, 0x04}},
                                           {0, {0, 0, 0x4, 0x44}}}),
       0,
       {"0   arpeggio", "(not played here)", "ED  note delay", "A   volume slide", "4   vibrato",
        "arpeggio (0xy) is not played", "note delay (EDy): the note starts at once",
        "first at order 0 (pattern 0) row 1 channel 0"},
       {"warning"}},
      {"notes_in_side_channels", withCells(tooltest::smallModule(), {{1, {c2, 1, 0, 0}}, {2, {c2, 1, 0, 0}}}), 0,
       {"warning: 2 notes in channels 1 and 2 (first at order 0 (pattern 0) row 1 channel 1)",
        "the slot the DAC does not receive"},
       {}},
      {"side_channels_in_the_full_mix", withCells(tooltest::smallModule(), {{1, {c2, 1, 0, 0}}, {2, {c2, 1, 0, 0}}}), 0,
       {"plays on the player ("}, {"warning"}, "--full-mix "},
      {"song_length_0", songLengthZero(), 2,
       {"plays nothing: its song length is 0", "room for sample blocks 3006; the samples without a block stay silent"},
       {"stream"}},
      {"streamed_note_at_period_1", withCells(tooltest::smallModule(3200), {{0, {1, 1, 0, 0}}, {3, {82, 1, 0, 0}}}), 0,
       {"a note on a streamed sample faster than its window can feed", "(1 times, first at order 0 (pattern 0) row 1 "
        "channel 0)"},
       {}},
      {"heap_note_at_period_1", withCells(tooltest::smallModule(), {{0, {1, 1, 0, 0}}}), 0, {"plays on the player ("},
       {"faster than its window"}},
  };
}

TEST(Modcheck, ReportsFitEffectsDifferencesAndChannels) {
  ScratchDir d("modcheck");
  for (const Case& c : cases()) {
    const std::string path = d.file(std::string(c.name) + ".mod");
    tooltest::writeModule(path, c.module);
    std::string log;
    EXPECT_EQ(tooltest::modcheck(c.options + q(path), log), c.status) << c.name << "\n" << log;
    for (const std::string& s : c.says) EXPECT_NE(log.find(s), std::string::npos) << c.name << ": no '" << s << "'\n" << log;
    for (const std::string& s : c.never) EXPECT_EQ(log.find(s), std::string::npos) << c.name << ": '" << s << "'\n" << log;
  }
}

TEST(Modcheck, TimesTheSong) {
  ScratchDir d("modcheck-time");
  // Nine rows (the break is on row 8) after the six-tick lead-in at speed 6,
  // tempo 125, and the row tick that ends it: 61 ticks of 882 frames, 1.2 s.
  tooltest::writeModule(d.file("a.mod"), tooltest::smallModule());
  std::string log;
  EXPECT_EQ(tooltest::modcheck(q(d.file("a.mod")), log), 0) << log;
  EXPECT_NE(log.find("plays on the player (1.2 s)"), std::string::npos) << log;
}

// A module whose tag is `type`; `extra` bytes appended break its layout.
std::string tagged(const char* type, size_t extra = 0) {
  modgen::Module m = tooltest::smallModule();
  m.type = type;
  const std::vector<uint8_t> b = modgen::write(m);
  return std::string(b.begin(), b.end()) + std::string(extra, '\x55');
}

// Untagged, with an order entry beyond the song naming a pattern the file
// does not hold: its patterns add up over the song's entries only.
std::string songPatternsOnly() {
  modgen::Module m = tooltest::smallModule();
  m.type = "WXYZ";
  m.orders = {0, 3};
  m.songLength = 1;
  const std::vector<uint8_t> b = modgen::write(m);
  return std::string(b.begin(), b.end());
}

std::string header(const std::string& magic, size_t at, size_t size) {
  std::string s(size, '\0');
  s.replace(at, magic.size(), magic);
  return s;
}

TEST(Modcheck, SaysFirstWhatAFileIs) {
  ScratchDir d("modcheck-kind");
  std::string log;
  ASSERT_EQ(tooltest::sh("sox -n -r 44100 -b 16 " + q(d.file("tone.wav")) + " synth 0.1 sine 440", &log), 0) << log;
  std::mt19937 rng(16);
  std::string noise(64 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  // 15 sample headers, song length 1 at 470, one pattern from 600, no sample data.
  std::string old(600 + 1024, '\0');
  old[470] = 1;
  std::string text;
  while (text.size() < 339) text += "Some notes about a song, with no bytes below 0x20 but line ends.\n";
  const struct {
    const char* name;
    std::string bytes;
    int status;
    const char* says;
  } cases[] = {
      {"tone.wav", systest::readFile(d.file("tone.wav")), 4, "not a module the player reads: a WAV file (RIFF/WAVE)"},
      {"noise.mod", noise, 4, "no module tag at byte 1080"},
      {"notes.mod", text.substr(0, 339), 4, "not a module the player reads: a text file"},
      {"empty.mod", "", 4, "not a module the player reads: an empty file"},
      {"song.xm", header("Extended Module: song", 0, 400), 4, "an XM module"},
      {"song.s3m", header("SCRM", 44, 2000), 4, "an S3M module"},
      {"song.it", header("IMPM", 0, 2000), 4, "an IT module"},
      {"short.mod", std::string(500, '\0'), 4, "shorter than the 1084-byte module header"},
      {"old.mod", old, 4, "an old 15-sample module (the player reads only 31-sample ones)"},
      {"six.mod", tagged("6CHN"), 3, "a module for 6 channels (tag 6CHN): the player plays it as four channels"},
      {"eight.mod", tagged("8CHN"), 3, "a module for 8 channels (tag 8CHN)"},
      {"flt8.mod", tagged("FLT8"), 3, "8 channels (tag FLT8)"},
      {"cd81.mod", tagged("CD81"), 3, "8 channels (tag CD81)"},
      {"okta.mod", tagged("OKTA"), 3, "8 channels (tag OKTA)"},
      {"twelve.mod", tagged("12CH"), 3, "12 channels (tag 12CH)"},
      {"mk.mod", tagged("M!K!"), 0, "type M!K!"},
      {"flt4.mod", tagged("FLT4"), 0, "type FLT4"},
      {"4chn.mod", tagged("4CHN"), 0, "type 4CHN"},
      {"untagged.mod", tagged("WXYZ"), 0, "unknown tag WXYZ, but a 31-sample layout that adds up: read as a four-channel"},
      {"padded.mod", tagged("WXYZ", 1), 0, "unknown tag WXYZ, but a 31-sample layout that adds up"},
      {"song_patterns.mod", songPatternsOnly(), 0, "unknown tag WXYZ, but a 31-sample layout that adds up"},
      {"sixteen.mod", tagged("16CN"), 3, "a module for 16 channels (tag 16CN)"},
      {"garbled.mod", tagged("WXYZ", 100), 4, "no module tag at byte 1080 (WXYZ) and a layout that does not add up"},
  };
  for (const auto& c : cases) {
    systest::writeFile(d.file(c.name), c.bytes);
    EXPECT_EQ(tooltest::modcheck(q(d.file(c.name)), log), c.status) << c.name << "\n" << log;
    EXPECT_NE(log.find(c.says), std::string::npos) << c.name << ": no '" << c.says << "'\n" << log;
    if (c.status > 0) {
      EXPECT_EQ(log.find("plays on the player"), std::string::npos) << c.name << "\n" << log;
    }
  }
  // Several files: the worst verdict wins, whatever the order.
  EXPECT_EQ(tooltest::modcheck(q(d.file("tone.wav")) + " " + q(d.file("mk.mod")) + " " + q(d.file("six.mod")), log), 4)
      << log;
  EXPECT_EQ(tooltest::modcheck(q(d.file("missing.mod")), log), 1) << log;
}

// A one-pattern song of `rows` rows (a break on the last) with these cells in channel 0.
modgen::Module song(int rows, std::initializer_list<std::pair<int, modgen::Cell>> cells) {
  modgen::Module m = tooltest::smallModule();
  m.patterns[0] = {};
  for (const auto& [row, cell] : cells) m.patterns[0].rows[static_cast<size_t>(row)][0] = cell;
  m.patterns[0].rows[static_cast<size_t>(rows - 1)][3] = {0, 0, 0xD, 0};
  return m;
}

TEST(Modcheck, TellsASongThatNeverEnds) {
  ScratchDir d("modcheck-end");
  const modgen::Cell mark{0, 0, 0xE, 0x60}, back{0, 0, 0xE, 0x61}, back3{0, 0, 0xE, 0x63};
  modgen::Module everyRow = song(64, {});
  for (auto& row : everyRow.patterns[0].rows) row[0] = back;
  // Two songs on two orders: the loop state starts afresh with each pattern,
  // but the same pattern again keeps it.
  modgen::Module twoOrders = song(8, {{0, mark}, {2, back}, {4, back}});
  twoOrders.orders = {0, 0};
  const struct {
    const char* name;
    modgen::Module module;
    int status;
    const char* says;
  } cases[] = {
      {"two_loop_ends", song(8, {{0, mark}, {2, back}, {4, back}}), 2,
       "never ends: the player stays on it until next is pressed"},
      {"loop_on_every_row", everyRow, 2, "never ends"},
      {"two_loop_ends_twice", twoOrders, 2, "never ends"},
      // Rows 0-15, rows 16-20 four times, rows 21-24: 40 rows, 247 ticks, 4.9 s.
      {"loop_that_ends", song(25, {{16, mark}, {20, back3}}), 0, "plays on the player (4.9 s)"},
      // Rows 0-4, the jump back ends the song: 37 ticks, 0.7 s.
      {"backward_jump", song(8, {{4, {0, 0, 0xB, 0x00}}}), 0, "plays on the player (0.7 s)"},
      // Once a jump back ignored beside a break to row 0 of the next entry, in
      // the last pattern: the pattern looped for ever.
      {"jump_back_with_a_break", song(8, {{4, {0, 0, 0xB, 0x00}}, {4, {0, 0, 0xD, 0x00}}}), 0,
       "plays on the player (0.7 s)"},
  };
  std::string log;
  for (const auto& c : cases) {
    const std::string path = d.file(std::string(c.name) + ".mod");
    tooltest::writeModule(path, c.module);
    EXPECT_EQ(tooltest::modcheck(q(path), log), c.status) << c.name << "\n" << log;
    EXPECT_NE(log.find(c.says), std::string::npos) << c.name << ": no '" << c.says << "'\n" << log;
  }
}

// A file that ends before its samples' data: it plays, with silence where
// the data are missing, and the verdict says which samples are short.
TEST(Modcheck, SaysAFileIsTruncatedAndWhichSamplesAreShort) {
  ScratchDir d("modcheck-truncated");
  modgen::Module m = tooltest::smallModule(1000);
  m.samples[1].data = modgen::saw(500, 10);
  const std::vector<uint8_t> whole = modgen::write(m);
  const struct {
    const char* name;
    size_t cut;  // bytes taken off the end
    int status;
    const char* says;
  } cases[] = {
      {"whole.mod", 0, 0, "plays on the player (1.2 s)\n"},
      {"one_short.mod", 100, 2, "plays on the player (1.2 s); the file is truncated: it ends 100 bytes before its "
                                "samples' end; sample 2 is short and plays silence past the end"},
      {"both_short.mod", 1500 + 3, 2, "it ends 1503 bytes before its samples' end; samples 1 and 2 are short"},
  };
  std::string log;
  for (const auto& c : cases) {
    systest::writeFile(d.file(c.name), std::string(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(c.cut)));
    EXPECT_EQ(tooltest::modcheck(q(d.file(c.name)), log), c.status) << c.name << "\n" << log;
    EXPECT_NE(log.find(c.says), std::string::npos) << c.name << ": no '" << c.says << "'\n" << log;
  }
}

TEST(Modcheck, OneParserForTheCommandLine) {
  std::string log;
  EXPECT_EQ(tooltest::modcheck("--frob", log), 1) << log;
  EXPECT_NE(log.find("modcheck: unknown option --frob"), std::string::npos) << log;
  EXPECT_EQ(tooltest::modcheck("", log), 1) << log;
  EXPECT_EQ(tooltest::modcheck("--help", log), 0) << log;
  EXPECT_NE(log.find("4 not a module the player reads"), std::string::npos) << log;
}

}  // namespace
