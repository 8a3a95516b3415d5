// The built-in test modules: small enough for the player's heap.
#include "tools/modgen/modgen.h"

namespace modgen {
namespace {

// Builds the fixed test modules and the streaming bench module in code. Each suite builder makes
// its samples with looped or oneShot and places notes and effects with cell, whose arguments run
// pattern, row, channel, period, sample, effect, parameter. Cells count samples from 1 while
// m.samples counts from 0, so samples[0] sounds as sample 1. A call to cell replaces the whole
// cell, and the row must be 0-63 and the channel 0-3.
void cell(Pattern& p, int row, int ch, int period, int sample, int effect = 0, int param = 0) {
  p.rows[static_cast<size_t>(row)][static_cast<size_t>(ch)] =
      Cell{static_cast<uint16_t>(period), static_cast<uint8_t>(sample), static_cast<uint8_t>(effect),
           static_cast<uint8_t>(param)};
}

// Loops the whole waveform. The length is taken before the move, which may leave data empty, and
// it should be even because the header stores loops in words.
Sample looped(std::vector<int8_t> data, uint8_t volume = 64) {
  Sample s;
  s.loopStart = 0;
  s.loopLength = static_cast<uint32_t>(data.size());
  s.data = std::move(data);
  s.volume = volume;
  return s;
}

// loopLength stays 0, which the header comment defines as no loop.
Sample oneShot(std::vector<int8_t> data, uint8_t volume = 64) {
  Sample s;
  s.data = std::move(data);
  s.volume = volume;
  return s;
}

// Four looping voices with notes, volumes and panning; one pattern.
Module tone() {
  Module m;
  m.title = "modgen tone";
  m.orders = {0};
  m.patterns.resize(1);
  m.samples[0] = looped(square(64, 32));
  m.samples[1] = looped(saw(64, 64), 48);
  Pattern& p = m.patterns[0];
  cell(p, 0, 0, 428, 1);
  cell(p, 0, 1, 320, 2);
  cell(p, 4, 2, 214, 1, 0xC, 32);
  cell(p, 8, 3, 856, 2);
  // A period without a sample number: the channel keeps the sample it had from row 0, at a new
  // pitch and volume 20.
  cell(p, 16, 0, 381, 0, 0xC, 20);
  cell(p, 24, 1, 0, 0, 0x8, 0x40);
  cell(p, 32, 2, 0, 1, 0xE, 0x84);
  cell(p, 40, 3, 0, 0, 0x8, 164);
  cell(p, 48, 0, 453, 1, 0xF, 4);
  return m;
}

// Slides, portamento, vibrato, tremolo, volume slides, fine effects, offsets.
Module effects() {
  Module m;
  m.title = "modgen effects";
  m.orders = {0, 1};
  m.patterns.resize(2);
  m.samples[0] = looped(sine(128, 64));
  m.samples[1] = looped(square(32, 16), 40);
  m.samples[2] = oneShot(saw(600, 50));
  Pattern& a = m.patterns[0];
  cell(a, 0, 0, 428, 1, 0x1, 0x04);
  cell(a, 1, 0, 0, 0, 0x1, 0x00);
  cell(a, 2, 0, 0, 0, 0x2, 0x08);
  cell(a, 4, 0, 404, 0, 0x3, 0x06);
  // In the classic tracker, parameter 0 here goes on with the speed given a row earlier, towards
  // the same target note. Effect 5 on the next row continues that slide too, while its own
  // parameter moves the volume.
  cell(a, 5, 0, 0, 0, 0x3, 0x00);
  cell(a, 6, 0, 0, 0, 0x5, 0x02);
  cell(a, 8, 0, 0, 0, 0x4, 0x48);
  cell(a, 9, 0, 0, 0, 0x4, 0x00);
  cell(a, 10, 0, 0, 0, 0x6, 0x10);
  cell(a, 12, 0, 0, 0, 0xE, 0x12);
  cell(a, 13, 0, 0, 0, 0xE, 0x23);
  cell(a, 0, 1, 320, 2, 0x7, 0x44);
  cell(a, 1, 1, 0, 0, 0x7, 0x00);
  cell(a, 2, 1, 0, 0, 0xA, 0x04);
  cell(a, 3, 1, 0, 0, 0xA, 0x20);
  cell(a, 4, 1, 0, 0, 0xE, 0xA5);
  cell(a, 5, 1, 0, 0, 0xE, 0xB9);
  cell(a, 6, 1, 0, 0, 0xE, 0x41);
  cell(a, 7, 1, 0, 0, 0x4, 0x38);
  cell(a, 8, 1, 0, 0, 0xE, 0x72);
  cell(a, 9, 1, 0, 0, 0x7, 0x58);
  // The offset counts in units of 256 bytes, so this note starts at byte 256 of 600 and has 344
  // left to play.
  cell(a, 0, 2, 254, 3, 0x9, 0x01);
  cell(a, 8, 2, 214, 3, 0xE, 0x93);
  cell(a, 16, 2, 254, 3, 0xE, 0xC3);
  cell(a, 20, 2, 169, 3, 0xE, 0x5F);
  cell(a, 24, 2, 0, 3);
  Pattern& b = m.patterns[1];
  cell(b, 0, 3, 113, 2, 0x2, 0x10);
  cell(b, 1, 3, 0, 0, 0x2, 0x00);
  // The slides here and on the next row move 16 a tick, so one step already passes the classic
  // range: 850 to 866, beyond 856, and 120 to 104, below 113.
  cell(b, 2, 3, 850, 2, 0x2, 0x10);
  cell(b, 3, 3, 120, 2, 0x1, 0x10);
  // Effect F sets the tempo from 0x20 up and the speed below that, so 0x21 and 0x7D are tempos and
  // the 0x03 further down is a speed.
  cell(b, 4, 3, 0, 0, 0xF, 0x21);
  cell(b, 8, 3, 0, 0, 0xF, 0x7D);
  cell(b, 10, 0, 0, 0, 0xF, 0x03);
  return m;
}

// One-shot samples that run out, a cut, and a note on an empty sample.
Module oneshots() {
  Module m;
  m.title = "modgen oneshots";
  m.orders = {0};
  m.patterns.resize(1);
  m.samples[0] = oneShot(square(400, 20));
  m.samples[1] = oneShot(saw(200, 40), 50);
  Pattern& p = m.patterns[0];
  cell(p, 0, 0, 428, 1);
  cell(p, 0, 1, 214, 2);
  cell(p, 2, 0, 0, 0, 0x1, 0x02);
  cell(p, 8, 2, 300, 1, 0xE, 0xC2);
  cell(p, 9, 2, 0, 0, 0x1, 0x01);
  // Sample 5 was never given data, so its header length is 0.
  cell(p, 12, 3, 300, 5);
  // The offset of 512 bytes lies beyond the 200 bytes of sample 2.
  cell(p, 16, 1, 500, 2, 0x9, 0x02);
  cell(p, 20, 0, 113, 1);
  cell(p, 21, 0, 0, 0, 0x2, 0x05);
  return m;
}

// Forward jumps, breaks, a pattern loop and a pattern delay across three patterns.
Module jumps() {
  Module m;
  m.title = "modgen jumps";
  m.orders = {0, 1, 2, 1};
  m.patterns.resize(3);
  m.samples[0] = looped(square(48, 24), 32);
  Pattern& a = m.patterns[0];
  cell(a, 0, 0, 428, 1);
  // Marks the loop start; the 0x62 on row 4 goes back here twice, so rows 2 to 4 play three times.
  cell(a, 2, 1, 0, 0, 0xE, 0x60);
  cell(a, 3, 2, 340, 1);
  cell(a, 4, 1, 0, 0, 0xE, 0x62);
  cell(a, 6, 3, 0, 0, 0xE, 0xE2);
  // The break parameter is read as decimal digits: 0x16 means row 16, where the next pattern has
  // its note.
  cell(a, 8, 0, 0, 0, 0xD, 0x16);
  Pattern& b = m.patterns[1];
  cell(b, 16, 0, 320, 1);
  cell(b, 20, 1, 0, 0, 0xB, 0x02);
  Pattern& c = m.patterns[2];
  cell(c, 0, 0, 254, 1);
  // Enters pattern 1 again at row 60, past its jump on row 20. Entering above that row would send
  // the song back to order 2 over and over.
  cell(c, 4, 2, 0, 0, 0xD, 0x60);
  return m;
}

// A shortened song: pattern 1 lies in the file but is used only beyond the song length.
Module beyond() {
  Module m;
  m.title = "modgen beyond";
  m.orders = {0, 1};
  // Only order 0 plays, yet the table still names pattern 1. A reader must take the highest
  // pattern from the whole table: counting one pattern would start the sample data 1024 bytes
  // early, inside pattern 1.
  m.songLength = 1;
  m.patterns.resize(2);
  m.samples[0] = looped(saw(64, 32));
  m.samples[1] = oneShot(square(300, 30), 48);
  Pattern& a = m.patterns[0];
  cell(a, 0, 0, 428, 1);
  cell(a, 8, 1, 320, 2);
  cell(a, 32, 2, 254, 1, 0xC, 40);
  cell(a, 40, 3, 214, 2);
  cell(m.patterns[1], 0, 0, 113, 2);
  return m;
}

}  // namespace

std::vector<std::pair<std::string, Module>> suite() {
  return {{"TONE.MOD", tone()},
          {"EFFECTS.MOD", effects()},
          {"ONESHOT.MOD", oneshots()},
          {"JUMPS.MOD", jumps()},
          {"BEYOND.MOD", beyond()}};
}

Module streamBench(int period) {
  Module m;
  m.title = "bench stream";
  for (int s = 0; s < 4; ++s) {
    // Sine and saw alternate, with cycles 96, 96, 160 and 160.
    m.samples[s].data = s % 2 ? saw(8192, 64 + 32 * s) : sine(8192, 96 + 32 * s);
    m.samples[s].loopLength = 8192;
    m.samples[s].volume = 48;
  }
  m.patterns.resize(2);
  for (Pattern& p : m.patterns)
    for (int r = 0; r < kRows; r += 16)
      for (int c = 0; c < kChannels; ++c)
        p.rows[r][c] = {static_cast<uint16_t>(period), static_cast<uint8_t>(c + 1), 0, 0};
  // Set after the loop, which assigns whole cells and would clear the effect again.
  m.patterns[0].rows[0][0].effect = 0xF;
  m.patterns[0].rows[0][0].param = 3;
  m.orders = {0, 1};
  return m;
}

}  // namespace modgen
