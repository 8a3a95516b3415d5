// Song course (jumps, breaks, loops, delays, the end) and the mended rules.
#include "tests/unit/mod/fixture.h"

#include <algorithm>

namespace {

using modtest::put;
using modtest::ticks;

// A song of `orders` over patterns 0..n-1, a note on row 0 of each pattern.
modgen::Module song(std::vector<uint8_t> orders, int patterns) {
  modgen::Module m = modtest::oneNote();
  m.orders = std::move(orders);
  m.patterns.resize(static_cast<size_t>(patterns));
  for (int p = 0; p < patterns; ++p) put(m, 0, 3, 428, 1, 0, 0, p);
  return m;
}

// Runs the song tick by tick and counts the row ticks that read `row`.
int rowReads(int row) {
  int reads = 0;
  for (int t = 0; t < 4000 && fw::bExit == 0; ++t) {
    const bool rowDue = fw::iTempoCount >= fw::iTempoPeriod && fw::iPatternDelay == 0;
    const int next = fw::iRow;
    ticks(1);
    if (rowDue && next == row) ++reads;
  }
  return reads;
}

TEST(Sequencer, LeadInRowsAndTheEnd) {
  modgen::Module m = song({0}, 1);
  modtest::load(m);
  ticks(6);
  EXPECT_EQ(fw::iRow, 0) << "six effect ticks come first";
  ticks(1);
  EXPECT_EQ(fw::iRow, 1);
  ticks(6 * 63);
  EXPECT_EQ(fw::bExit, 0);
  ticks(6);
  EXPECT_EQ(fw::bExit, 1) << "song length 1: the row tick after 64 rows ends it";
}

TEST(Sequencer, JumpsBreaksAndTheirInterplay) {
  const struct {
    const char* what;
    std::vector<std::pair<int, int>> cells;  // (effect, param) on row 0 of order 0, channels 0..
    int order, row;                          // where the song is after row 0
    bool ends;
  } cases[] = {
      {"forward jump", {{0xB, 2}}, 2, 0, false},
      {"jump to its own entry: the loop point ends the song", {{0xB, 0}}, 4, 0, true},
      {"jump past the end", {{0xB, 9}}, 9, 1, true},
      {"break to row 32", {{0xD, 0x32}}, 1, 32, false},
      {"break past row 63", {{0xD, 0x70}}, 2, 0, false},
      {"jump then break", {{0xB, 2}, {0xD, 0x10}}, 2, 10, false},
      {"break then jump", {{0xD, 0x10}, {0xB, 2}}, 2, 0, false},
      {"break then a jump to the break's entry: forward, ignored", {{0xD, 0x10}, {0xB, 1}}, 1, 10, false},
      {"break then a jump to the row's entry: ends", {{0xD, 0x10}, {0xB, 0}}, 4, 0, true},
      {"jump back then break: still the end", {{0xB, 0}, {0xD, 0x05}}, 4, 0, true},
      {"FF jump then a break above 63", {{0xB, 0xFF}, {0xD, 0x70}}, 255, 70, true},
  };
  for (const auto& c : cases) {
    modgen::Module m = song({0, 1, 2, 1}, 3);
    // Every pattern holds the row, so a later channel's cell is the same
    // whichever pattern it is read from.
    for (int p = 0; p < 3; ++p) {
      for (size_t i = 0; i < c.cells.size(); ++i) {
        put(m, 0, static_cast<int>(i), 0, 0, c.cells[i].first, c.cells[i].second, p);
      }
    }
    modtest::load(m);
    modtest::toFirstRow();
    EXPECT_EQ(fw::iOrder, c.order) << c.what;
    if (!c.ends) {
      EXPECT_EQ(fw::iRow, c.row) << c.what;
    }
    ticks(6);
    EXPECT_EQ(fw::bExit == 1, c.ends) << c.what << ": a song that jumps past its end ends";
  }
}

// A jump back from a later entry ends the song at the next row tick; the
// jump's row plays out first (its note in channel 3, all its ticks).
TEST(MendedRules, AJumpBackIsTheLoopPointWhereTheSongEnds) {
  for (const int target : {1, 2}) {
    modgen::Module m = song({0, 1, 2}, 3);
    put(m, 1, 0, 0, 0, 0xB, 2, 0);         // order 0 jumps on to order 2
    put(m, 3, 0, 0, 0, 0xB, target, 2);    // order 2, row 3: back to order `target`
    put(m, 3, 3, 214, 1, 0, 0, 2);
    modtest::load(m);
    modtest::toFirstRow();
    ticks(6 * 5);  // row 1 (the jump), then rows 0..3 of order 2
    EXPECT_EQ(fw::iRowOrder, 2) << target;
    EXPECT_EQ(fw::Channel[3].iPeriod, 214) << "the jump's row plays its cells";
    EXPECT_EQ(fw::bExit, 0) << target;
    ticks(5);
    EXPECT_EQ(fw::bExit, 0) << "the row plays out: " << target;
    ticks(1);
    EXPECT_EQ(fw::bExit, 1) << "the next row tick ends the song: " << target;
  }
}

// A row's cells come from the pattern it is in, whatever a jump in an earlier
// channel does: the break row plays what the composer put in it, and the
// note in channel 3 of the next pattern's same row is not heard at the break.
TEST(MendedRules, ABreakRowsCellsComeFromItsOwnPattern) {
  modgen::Module m = song({0, 1}, 2);
  put(m, 5, 0, 0, 0, 0xD, 0x10, 0);
  put(m, 5, 3, 320, 1, 0, 0, 1);
  modtest::load(m);
  modtest::toFirstRow();
  ticks(6 * 5);  // rows 1..5: the break
  EXPECT_EQ(fw::iOrder, 1);
  EXPECT_EQ(fw::iRow, 10);
  EXPECT_EQ(fw::Channel[3].iPeriod, 428) << "channel 3 still plays row 0's note";
}

TEST(Sequencer, PatternLoopAndDelay) {
  modgen::Module m = song({0}, 1);
  put(m, 16, 0, 0, 0, 0xE, 0x60);
  put(m, 20, 0, 0, 0, 0xE, 0x63);
  modtest::load(m);
  EXPECT_EQ(rowReads(16), 4) << "E63 after E60: rows 16..20 four times";

  modgen::Module d = song({0}, 1);
  put(d, 1, 0, 0, 0, 0xE, 0xE2);
  modtest::load(d);
  modtest::toFirstRow();
  ticks(6);  // row 1 sets the delay
  int n = 0;
  while (fw::iRow == 2) {
    ticks(1);
    ++n;
  }
  EXPECT_EQ(n, 18) << "the row after a delay of 2 at speed 6 comes 18 ticks later";
}

// The rows the song reads, in order, until it ends or `maxTicks` have run.
std::vector<int> rowsRead(int maxTicks) {
  std::vector<int> rows;
  for (int t = 0; t < maxTicks && fw::bExit == 0; ++t) {
    const bool rowDue = fw::iTempoCount >= fw::iTempoPeriod && fw::iPatternDelay == 0;
    const int next = fw::iRow;
    ticks(1);
    if (rowDue && fw::bExit == 0) rows.push_back(next);
  }
  return rows;
}

// Each channel loops with its own mark and count, so loops in several
// channels end; a later channel's loop back on a row decides the next row.
TEST(Sequencer, PatternLoopsPerChannel) {
  struct Loop {
    int row, ch, y;  // E6y at row in channel ch
  };
  const struct {
    const char* what;
    std::vector<uint8_t> orders;
    std::vector<Loop> loops;  // in every pattern
    std::vector<std::pair<int, int>> runs;  // rows read: runs from..to
  } cases[] = {
      {"one channel", {0}, {{16, 0, 0}, {20, 0, 3}}, {{0, 20}, {16, 20}, {16, 20}, {16, 63}}},
      {"two loop ends on one row, one mark",
       {0}, {{4, 1, 0}, {8, 1, 2}, {8, 2, 2}}, {{0, 8}, {0, 8}, {0, 8}, {9, 63}}},
      {"two loop ends on one row, two marks",
       {0}, {{4, 1, 0}, {2, 2, 0}, {8, 1, 2}, {8, 2, 2}}, {{0, 8}, {2, 8}, {2, 8}, {9, 63}}},
      {"a loop nested in another channel's",
       {0}, {{2, 1, 0}, {10, 1, 1}, {4, 2, 0}, {6, 2, 2}},
       {{0, 6}, {4, 6}, {4, 6}, {7, 10}, {2, 6}, {4, 6}, {4, 6}, {7, 63}}},
      {"a repeated pattern keeps the mark", {0, 0}, {{5, 2, 1}, {62, 2, 0}},
       {{0, 5}, {0, 5}, {6, 63}, {0, 5}, {62, 63}}},
      {"another pattern starts afresh", {0, 1}, {{5, 2, 1}, {62, 2, 0}},
       {{0, 5}, {0, 5}, {6, 63}, {0, 5}, {0, 5}, {6, 63}}},
  };
  for (const auto& c : cases) {
    const int patterns = *std::max_element(c.orders.begin(), c.orders.end()) + 1;
    modgen::Module m = song(c.orders, patterns);
    for (int p = 0; p < patterns; ++p)
      for (const Loop& l : c.loops) put(m, l.row, l.ch, 0, 0, 0xE, 0x60 | l.y, p);
    modtest::load(m);
    std::vector<int> want;
    for (const auto& [from, to] : c.runs)
      for (int r = from; r <= to; ++r) want.push_back(r);
    const std::vector<int> got = rowsRead(6 * (7 + static_cast<int>(want.size())) + 6);
    EXPECT_EQ(fw::bExit, 1) << c.what << ": the song ends";
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(Sequencer, SampleChangesAndNotes) {
  modgen::Module m = modtest::oneNote(modgen::square(64, 16));
  m.samples[1].data = modgen::saw(32, 16);
  m.samples[1].volume = 20;
  put(m, 0, 0, 428, 1, 0xC, 30);
  put(m, 1, 0, 0, 2);    // sample without a note: new data and volume, same pitch
  put(m, 2, 0, 300, 0);  // note without a sample: restarts the current sample
  put(m, 3, 0, 57, 0);   // a period outside the slide limits plays as it is
  modtest::load(m);
  modtest::toFirstRow();
  fw::Channel[0].iPos = 40;
  const uint32_t step = fw::Channel[0].iStepFrac;
  ticks(6);
  EXPECT_EQ(fw::Channel[0].pData, fw::sample[1].pData);
  EXPECT_EQ(fw::Channel[0].iVolume, 20);
  EXPECT_EQ(fw::Channel[0].iPos, 40u);
  EXPECT_EQ(fw::Channel[0].iStepFrac, step);
  ticks(6);
  EXPECT_EQ(fw::Channel[0].iPos, 0u);
  EXPECT_EQ(fw::Channel[0].iVolume, 20);
  EXPECT_EQ(fw::Channel[0].iPeriod, 300);
  ticks(6);
  EXPECT_EQ(fw::Channel[0].iPeriod, 57);
}

// Vibrato and tremolo let go at the next row that does not continue them.
TEST(MendedRules, VibratoAndTremoloLetGo) {
  modgen::Module m = modtest::oneNote();
  put(m, 0, 0, 428, 1, 4, 0x4F);
  put(m, 0, 1, 428, 1, 7, 0x4F);
  put(m, 0, 2, 428, 1, 4, 0x4F);
  put(m, 1, 2, 300, 1, 3, 0x01);  // a portamento cell is not a note start: let go too
  modtest::load(m);
  modtest::toFirstRow();
  fw::ChannelState own = fw::Channel[0];
  fw::SetPeriod(own, 428);
  ticks(3);
  EXPECT_NE(fw::Channel[0].iStepFrac, own.iStepFrac);
  EXPECT_NE(fw::Channel[1].iVolRight, 64);
  ticks(3);  // row 1
  EXPECT_EQ(fw::Channel[0].iStepFrac, own.iStepFrac);
  EXPECT_EQ(fw::Channel[2].iStepFrac, own.iStepFrac);
  EXPECT_EQ(fw::Channel[1].iVolRight, 64);
}

// A channel that has stopped stays stopped whatever pitch effect follows.
TEST(MendedRules, AStoppedChannelStaysStopped) {
  const struct {
    const char* cause;
    int effect, param;
  } causes[] = {{"9xx past the end", 9, 0xFF}, {"note cut", 0xE, 0xC1}, {"one-shot ran out", -1, 0}};
  const struct {
    int effect, param;
  } follows[] = {{1, 2}, {2, 2}, {3, 4}, {4, 0x48}, {5, 0x01}, {6, 0x01},
                 {0xE, 0x11}, {0xE, 0x21}, {0xE, 0x91}, {0, 0}};
  for (const auto& c : causes) {
    for (const auto& f : follows) {
      modgen::Module m = modtest::oneNote(modgen::square(16, 4), false);
      put(m, 0, 0, 428, 1, c.effect < 0 ? 0 : c.effect, c.param);
      put(m, 1, 0, 0, 0, 4, 0x48);  // the let-go runs on row 2
      put(m, 2, 0, 0, 0, f.effect, f.param);
      if (f.effect == 3) m.patterns[0].rows[2][0].period = 300;
      modtest::load(m);
      modtest::toFirstRow();
      if (c.effect < 0) fw::Channel[0].flags &= static_cast<uint8_t>(~fw::kChannelPlaying);
      ticks(12);
      EXPECT_FALSE(modtest::playing(0)) << c.cause << " then " << f.effect << "/" << f.param;
      ticks(5);
      EXPECT_FALSE(modtest::playing(0)) << c.cause << " then " << f.effect << "/" << f.param;
    }
  }
}

// Notes never start a channel without data, and no position past the end is read.
TEST(Safety, ChannelsWithoutDataOrPastTheirEnd) {
  modgen::Module m = modtest::oneNote(modgen::square(64, 16), false);
  m.samples[1].data = modgen::square(32, 8);
  m.samples[1].loopStart = 16;
  m.samples[1].loopLength = 200;  // past the data: limited to it
  m.samples[2].data = modgen::square(32, 8);
  m.samples[2].loopStart = 40;    // starts past the data: no loop
  m.samples[2].loopLength = 8;
  put(m, 0, 0, 428, 0);           // no sample selected yet
  put(m, 0, 1, 428, 5);           // a sample without data
  put(m, 0, 2, 428, 2);
  put(m, 0, 3, 428, 3);
  modtest::load(m);
  modtest::toFirstRow();
  EXPECT_FALSE(modtest::playing(0));
  EXPECT_FALSE(modtest::playing(1));
  EXPECT_EQ(fw::Channel[2].iEnd, 32u);
  EXPECT_NE(fw::Channel[2].flags & fw::kChannelLooping, 0);
  EXPECT_EQ(fw::Channel[3].iEnd, 32u);
  EXPECT_EQ(fw::Channel[3].flags & fw::kChannelLooping, 0);

  // A position at or past the end when a pass starts: a one-shot ends unread, a loop jumps back.
  fw::Channel[3].iPos = 32;
  fw::Channel[2].iPos = 500;
  audioRing.iPlayPtr = 256;
  audioRing.iMixPtr = 0;
  fw::doMix();
  EXPECT_FALSE(modtest::playing(3));
  EXPECT_TRUE(modtest::playing(2));
  EXPECT_LT(fw::Channel[2].iPos, 32u);
  EXPECT_GE(fw::Channel[2].iPos, 16u);
}

}  // namespace
