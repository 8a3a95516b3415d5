// The tracker effects: what a channel sounds on each tick of a row, case by
// case, against values worked out by hand from the classic tracker's rules.
#include "firmware/mod/tracker.h"
#include "tests/unit/mod/fixture.h"

namespace {

using modtest::put;
using modtest::ticks;

// One cell of channel 0: row, period, sample, effect, parameter.
struct TrackerCell {
  int row, period, smp, effect, param;
};

// Sounding periods from a row's row tick on; 0: the channel is silent.
// `restarts` lists the ticks (0: the row tick) on which the sample starts
// again from its start.
struct TickCase {
  const char* what;
  std::vector<TrackerCell> cells;
  int row;                        // the row whose ticks are looked at
  std::vector<int32_t> periods;   // from that row's row tick on
  std::vector<int> restarts;
  uint8_t finetune = 0;
};

// The step a period plays at under the tracker effects.
std::pair<uint32_t, uint32_t> stepOf(int32_t period) {
  fw::ChannelState probe{};
  fw::SetPeriod(probe, period);
  return {probe.iStep, probe.iStepFrac};
}

class Tracker : public ::testing::Test {
 protected:
  void SetUp() override { fw::SetTrackerEffects(true); }
  void TearDown() override { fw::SetTrackerEffects(false); }
  fw::ChannelState& ch = fw::Channel[0];
};

TEST_F(Tracker, EffectsTickByTick) {
  const TickCase cases[] = {
      {"arpeggio 047: base, +4, +7 semitones; the base returns after it",
       {{0, 428, 1, 0, 0x47}}, 0, {428, 339, 285, 428, 339, 285, 428}, {0}},
      {"arpeggio in finetune 1's table", {{0, 428, 1, 0, 0x47}}, 0, {425, 337, 284, 425}, {0}, 1},
      {"a note with 3xx sets the target and does not restart",
       {{0, 428, 1, 0, 0}, {1, 404, 1, 3, 8}}, 1, {428, 420, 412, 404, 404, 404}, {}},
      {"300 with a note keeps the last speed",
       {{0, 428, 1, 0, 0}, {1, 404, 0, 3, 8}, {2, 381, 0, 3, 0}}, 2, {404, 396, 388, 381, 381}, {}},
      {"a note with 5xy glides to it at the portamento's speed",
       {{0, 428, 1, 0, 0}, {1, 404, 0, 3, 8}, {2, 381, 0, 5, 0}}, 2, {404, 396, 388, 381}, {}},
      {"100 does nothing, even after 103",
       {{0, 428, 1, 1, 3}, {1, 0, 0, 1, 0}}, 1, {413, 413, 413}, {}},
      {"200 does nothing", {{0, 428, 1, 2, 0}}, 0, {428, 428, 428}, {0}},
      {"vibrato 448: first half raises the period, 4 x speed a tick",
       {{0, 428, 1, 4, 0x48}}, 0, {428, 428, 434, 439, 442, 443}, {0}},
      {"420 keeps the depth 8, runs on from position 80",
       {{0, 428, 1, 4, 0x48}, {1, 0, 0, 4, 0x20}}, 1, {428, 442, 441, 439}, {}},
      {"a new note restarts the vibrato's position",
       {{0, 428, 1, 4, 0x48}, {1, 428, 1, 4, 0x20}}, 1, {428, 428, 431}, {0}},
      {"waveform 4 keeps the position at a new note",
       {{0, 428, 1, 0xE, 0x44}, {1, 428, 1, 4, 0x48}, {2, 428, 1, 4, 0}}, 2, {428, 442}, {0}},
      {"ED2 starts the note on tick 2", {{0, 428, 1, 0, 0}, {1, 404, 1, 0xE, 0xD2}}, 1,
       {428, 428, 404, 404}, {2}},
      {"ED6 at speed 6 never plays the note", {{0, 428, 1, 0, 0}, {1, 404, 1, 0xE, 0xD6}}, 1,
       {428, 428, 428, 428, 428, 428, 428}, {}},
      {"E93 restarts on tick 3 after the note", {{0, 428, 1, 0xE, 0x93}}, 0, {428, 428, 428, 428}, {0, 3}},
      {"E92 without a note restarts on ticks 0, 2 and 4", {{0, 428, 1, 0, 0}, {1, 0, 0, 0xE, 0x92}}, 1,
       {428, 428, 428, 428, 428, 428}, {0, 2, 4}},
      {"E90 never restarts", {{0, 428, 1, 0, 0}, {1, 0, 0, 0xE, 0x90}}, 1, {428, 428, 428}, {}},
  };
  for (const TickCase& c : cases) {
    modgen::Module m = modtest::oneNote(modgen::square(8000, 16));
    m.samples[0].finetune = c.finetune;
    for (const TrackerCell& t : c.cells) put(m, t.row, 0, t.period, t.smp, t.effect, t.param);
    modtest::load(m);
    ticks(6 + 6 * c.row);  // the lead-in and the rows before
    for (size_t tick = 0; tick < c.periods.size(); ++tick) {
      ch.iPos = 1000;
      ticks(1);
      const bool restarted = ch.iPos == 0;
      const bool expected = std::find(c.restarts.begin(), c.restarts.end(), int(tick)) != c.restarts.end();
      EXPECT_EQ(restarted, expected) << c.what << ", tick " << tick;
      const auto [step, frac] = stepOf(c.periods[tick]);
      EXPECT_EQ(ch.iStep, step) << c.what << ", tick " << tick;
      EXPECT_EQ(ch.iStepFrac, frac) << c.what << ", tick " << tick << ": wanted period " << c.periods[tick];
    }
  }
}

// A delayed note takes its sample's volume on its own tick, not the row's.
TEST_F(Tracker, DelayedNoteTakesItsSampleOnItsTick) {
  modgen::Module m = modtest::oneNote(modgen::square(8000, 16));
  m.samples[0].volume = 64;
  m.samples[1] = m.samples[0];
  m.samples[1].volume = 20;
  put(m, 0, 0, 428, 1);
  put(m, 1, 0, 404, 2, 0xE, 0xD3);
  modtest::load(m);
  modtest::toFirstRow();
  ticks(6);
  EXPECT_EQ(ch.iVolume, 64);
  ticks(2);
  EXPECT_EQ(ch.iVolume, 64);
  ticks(1);
  EXPECT_EQ(ch.iVolume, 20);
  EXPECT_EQ(ch.iSample, 1);
}

// The tracker's tables: a note of the three octaves becomes its finetuned
// period, any other period plays as written, and the table's own roundings
// stay (finetune -1's C#-3 is 203, not the 204 of its neighbours' pattern).
TEST(TrackerTables, NotesTakeTheirFinetunedPeriods) {
  const struct {
    uint32_t finetune;
    int32_t period, tuned;
  } cases[] = {{0, 428, 428}, {1, 428, 425}, {7, 856, 814}, {8, 856, 907}, {15, 202, 203},
               {15, 113, 114}, {3, 430, 419}, {5, 1712, 1712}, {5, 100, 100}, {9, 113, 119}};
  for (const auto& c : cases) EXPECT_EQ(fw::tunedNote(c.finetune, c.period), c.tuned) << c.finetune << " " << c.period;
}

}  // namespace
