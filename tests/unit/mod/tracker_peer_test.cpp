// The tracker effects against libxmp in its ProTracker mode, tick by tick:
// each case a short module of effect cells, whose every tick must sound the
// same period, volume and sample, and restart the sample on the same ticks,
// in both players, but for the differences listed with their reason.
#include <cstdio>

#include "tests/unit/mod/fixture.h"
#include "tests/unit/mod/peers.h"

namespace {

using peers::kPeriod;
using peers::kRestart;
using peers::kSample;
using peers::kVolume;

// A cell in a case: row and channel count from 0, samples from 1. Period 0 means no note and smp 0
// no sample, so {1, 0, 0, 2, 0, 0} selects sample 2 on row 1 without a note. Extended effects keep
// their sub-command in the high digit of param: E93 is effect 0xE, param 0x93.
struct Put {
  int row, ch, period, smp, effect, param;
};

// A difference the players are known to have, on ticks from..to of a channel.
struct Known {
  // Both ends are included, and ticks count from 0 at the start of the song. At speed 6, row r
  // covers ticks 6r to 6r + 5, so {12, 17} is the whole of row 2 and {7, 11} is row 1 without its
  // row tick. Loops, delays and speed changes shift this.
  size_t from, to;
  int channel;
  // A mask of the kPeriod, kVolume, kSample and kRestart bits that may differ; a difference in any
  // other field on the same tick still fails.
  uint8_t fields;
  const char* reason;
};

struct PeerCase {
  const char* what;
  std::vector<Put> cells;
  // Counts rows of the pattern, not rows played: the loop case has 5, but E62 runs rows 1 to 3
  // three times, so 11 rows sound.
  int rows;             // the song ends after this many rows
  // The raw 4-bit value, where 15 is finetune -1. Fields are filled by position, so a case that
  // lists known differences must write its finetune too, even 0.
  uint8_t finetune = 0;  // of sample 1
  std::vector<Known> known = {};
};

// Sample 1: long and not looping, so restarts show in its position; sample
// 2: short and looping, at volume 40.
modgen::Module caseModule(const PeerCase& c) {
  // At period 428 the PAL clock steps through about 8,287 samples a second, so 60,000 last some 7
  // seconds and the sample does not run out within a case of a few rows.
  modgen::Module m = modtest::oneNote(modgen::square(60000, 32), false);
  m.samples[0].finetune = c.finetune;
  m.samples[1].data = modgen::saw(256, 64);
  m.samples[1].loopLength = 256;
  // Below the limit of 64, so slides show in both directions: in the 6xy case 602 takes 40 down to
  // 30 over five ticks, and 620 brings it back to 40.
  m.samples[1].volume = 40;
  for (const Put& p : c.cells) modtest::put(m, p.row, p.ch, p.period, p.smp, p.effect, p.param);
  // The break on the last row leads out of the only pattern and ends the song once that row has
  // played. It needs channel 3 of that row, so a case must leave that cell free.
  modtest::put(m, c.rows - 1, 3, 0, 0, 0xD, 0);
  return m;
}

// Each name brings its own leading space, so the result follows the colon in the failure message
// directly.
std::string fieldsOf(uint8_t f) {
  std::string s;
  if (f & kPeriod) s += " period";
  if (f & kVolume) s += " volume";
  if (f & kSample) s += " sample";
  if (f & kRestart) s += " restart";
  return s;
}

// Fails in both directions: on a difference that no known entry covers, and on a known entry that
// no longer matches any difference, so the lists cannot go stale.
TEST(TrackerPeer, EveryTickAsLibxmpPlaysIt) {
  const PeerCase cases[] = {
      {"arpeggio 047 and its end", {{0, 0, 428, 1, 0, 0x47}, {2, 0, 0, 0, 0, 0}}, 3},
      {"arpeggio in finetune -1's table", {{0, 0, 428, 1, 0, 0x37}}, 2, 15},
      {"arpeggio 0FF", {{0, 0, 214, 1, 0, 0xCC}}, 2},
      {"tone portamento with 3xx, 300 and 5xy",
       {{0, 0, 428, 1, 0, 0}, {1, 0, 320, 1, 3, 6}, {2, 0, 0, 0, 3, 0}, {3, 0, 404, 0, 5, 0x02}}, 5},
      {"100 and 200 after a slide", {{0, 0, 428, 1, 1, 3}, {1, 0, 0, 0, 1, 0}, {2, 0, 0, 0, 2, 0}}, 3},
      {"vibrato 4xy, 4x0, 40y, a new note", {{0, 0, 428, 1, 4, 0x48}, {1, 0, 0, 0, 4, 0x20}, {2, 0, 0, 0, 4, 0x03},
                                            {3, 0, 428, 1, 4, 0}, {4, 0, 0, 0, 0, 0}}, 5},
      {"vibrato waveforms ramp and square", {{0, 0, 428, 1, 0xE, 0x41}, {1, 0, 0, 0, 4, 0x8F}, {2, 0, 0, 0, 0xE, 0x42},
                                             {3, 0, 0, 0, 4, 0}}, 4, 0,
       {{7, 11, 0, kPeriod, "the ramp (E41): the tracker swings by 8 x the position in the cycle's first "
                            "half, 255 - 8 x in its second, the first half raising the period; libxmp runs "
                            "a straight ramp from the top"}}},
      {"waveform 4 keeps the vibrato's position at a new note",
       {{0, 0, 428, 1, 0xE, 0x44}, {1, 0, 0, 0, 4, 0x48}, {2, 0, 428, 1, 4, 0x48}}, 3, 0,
       {{13, 17, 0, kPeriod, "libxmp restarts the vibrato at every new note; the tracker keeps its position "
                             "when the waveform has bit 2 (E44..E47)"}}},
      {"vibrato and volume slide 6xy", {{0, 0, 428, 2, 4, 0x4A}, {1, 0, 0, 0, 6, 0x02}, {2, 0, 0, 0, 6, 0x20}}, 3},
      {"note delay ED2, ED5, ED6 at speed 6",
       {{0, 0, 428, 1, 0, 0}, {1, 0, 404, 2, 0xE, 0xD2}, {2, 0, 381, 1, 0xE, 0xD5}, {3, 0, 360, 2, 0xE, 0xD6}}, 5},
      {"retrigger E93 with a note, E92 without, E90",
       {{0, 0, 428, 1, 0xE, 0x93}, {1, 0, 0, 0, 0xE, 0x92}, {2, 0, 0, 0, 0xE, 0x90}}, 3, 0,
       {{6, 6, 0, kRestart, "E9y without a note: the tracker restarts on the row tick too (tick 0 modulo y), "
                            "libxmp only from tick y on"},
        {12, 12, 0, kRestart, "E90: the tracker does nothing, libxmp restarts on the row tick"}}},
      {"finetunes of the tables", {{0, 0, 428, 1, 0, 0}, {1, 0, 856, 1, 0, 0}, {2, 0, 113, 1, 0, 0}}, 3, 7},
      {"E5y without a note, then with one", {{0, 0, 428, 1, 0, 0}, {1, 0, 0, 0, 0xE, 0x5F}, {2, 0, 202, 1, 0xE, 0x5F}},
       3, 7},
      {"a period between the table's notes, one outside it",
       {{0, 0, 840, 1, 0, 0}, {1, 0, 1000, 1, 0, 0}, {2, 0, 100, 1, 0, 0}}, 3, 0,
       {{0, 5, 0, kPeriod, "libxmp's loader turns a cell's period into the nearest note (856); the tracker "
                           "takes the first note of its table at or below it (808)"},
        {6, 11, 0, kPeriod, "above 856: the tracker snaps to its table's first note, libxmp to the nearest "
                            "note (1017), we play it as written"},
        {12, 17, 0, kPeriod, "below 113: the tracker snaps to its table's last note, libxmp to the nearest "
                             "note (101), we play it as written"}}},
      {"tone portamento to a note of a negative finetune",
       {{0, 0, 428, 1, 0, 0}, {1, 0, 320, 0, 3, 0x20}}, 3, 15},
      {"pattern loop E60, E62", {{0, 0, 428, 2, 0, 0}, {1, 0, 0, 0, 0xE, 0x60}, {2, 0, 0, 0, 0xA, 0x04},
                                 {3, 0, 0, 0, 0xE, 0x62}}, 5},
      {"volume: Cxx, Axy, EAy, EBy, ECy", {{0, 0, 428, 2, 0xC, 0x20}, {1, 0, 0, 0, 0xA, 0x30}, {2, 0, 0, 0, 0xE, 0xA5},
                                          {3, 0, 0, 0, 0xE, 0xB9}, {4, 0, 0, 0, 0xE, 0xC2}}, 5},
      {"tremolo 7xy", {{0, 0, 428, 2, 7, 0x48}, {1, 0, 0, 0, 7, 0}, {2, 0, 0, 0, 0, 0}}, 3, 0,
       {{1, 11, 0, kVolume, "tremolo stays as written: the first half of its cycle lowers the volume, "
                            "64 steps advanced by x a tick, the row tick keeping the last; the tracker's "
                            "raises it, 4x on 256 steps, and the row tick plays the volume itself"}}},
      {"fine slides E1y, E2y and slides at the limits",
       {{0, 0, 120, 1, 0xE, 0x14}, {1, 0, 0, 0, 1, 8}, {2, 0, 808, 1, 2, 8}, {3, 0, 0, 0, 0xE, 0x23}}, 4},
      {"sample offset 9xx and a new sample without a note",
       {{0, 0, 428, 1, 9, 0x20}, {1, 0, 0, 2, 0, 0}, {2, 0, 320, 0, 0, 0}}, 3},
      {"speed F03, pattern delay EE1, speed F01",
       {{0, 1, 428, 2, 0xF, 3}, {1, 1, 0, 0, 0xA, 0x02}, {2, 1, 0, 0, 0xE, 0xE1}, {3, 1, 0, 0, 0xF, 1}, {4, 1, 0, 0, 0xA, 0x20}}, 6},
  };
  for (const PeerCase& c : cases) {
    const std::vector<uint8_t> file = modgen::write(caseModule(c));
    const peers::Trace ours = peers::ourTicks(file, true, 2000);
    const peers::Trace theirs = peers::xmpTicks(file, 2000);
    // Compared separately, since known entries excuse fields on a tick, not a song of another
    // length. EXPECT lets the loop below still run and show where the players part.
    EXPECT_EQ(ours.ticks.size(), theirs.ticks.size()) << c.what;
    std::vector<bool> seen(c.known.size());
    for (const peers::Difference& d : peers::differences(ours, theirs)) {
      // Finds the first entry that covers channel, tick and every differing field; k equal to the
      // size means none does. Only that first entry is marked as seen, so an entry wholly covered
      // by an earlier one would be reported as gone.
      size_t k = 0;
      while (k < c.known.size() && !(c.known[k].channel == d.channel && d.tick >= c.known[k].from &&
                                     d.tick <= c.known[k].to && (d.fields & ~c.known[k].fields) == 0))
        ++k;
      if (k < c.known.size()) {
        seen[k] = true;
        continue;
      }
      // Does not stop the test, so every unexplained tick is listed. Values read
      // period/volume/sample @position.
      ADD_FAILURE() << c.what << ": tick " << d.tick << " (" << peers::placeOf(theirs, d.tick) << "), channel "
                    << d.channel << ":" << fieldsOf(d.fields) << "; ours " << d.ours.period << "/" << d.ours.volume
                    << "/" << d.ours.sample << " @" << d.ours.position << ", libxmp's " << d.theirs.period << "/"
                    << d.theirs.volume << "/" << d.theirs.sample << " @" << d.theirs.position;
    }
    // One matching tick is enough for an entry; its other ticks may agree.
    for (size_t k = 0; k < c.known.size(); ++k)
      EXPECT_TRUE(seen[k]) << c.what << ": the known difference (" << c.known[k].reason << ") is gone";
  }
}

}  // namespace
