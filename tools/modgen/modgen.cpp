// modgen: builds module images from a description.
#include "tools/modgen/modgen.h"

#include <cmath>

namespace modgen {
namespace {

// Serialises a Module into the bytes of a four-channel MOD file, and supplies the note periods and
// waveforms to fill one. The image is a fixed header, then the pattern cells, then the sample
// data; the format stores no offsets, so a reader finds each part by counting what precedes it.
// Header numbers are big-endian and count 16-bit words, hence the halving in write.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

// Rounds up to a whole word: 5 bytes give 6, and 6 stay 6.
uint32_t paddedLength(const Sample& s) { return static_cast<uint32_t>((s.data.size() + 1) & ~size_t{1}); }

}  // namespace

int notePeriod(const std::string& note) {
  static const int periods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                  428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                  214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
  // The length check comes first, so note[2] exists. C#2 finds i = 1 and octave index 1, so entry
  // 13, period 404.
  if (note.size() != 3) return 0;
  for (int i = 0; i < 12; ++i) {
    if (note.compare(0, 2, names[i]) == 0 && note[2] >= '1' && note[2] <= '3') {
      return periods[(note[2] - '1') * 12 + i];
    }
  }
  return 0;
}

std::vector<int8_t> square(uint32_t length, uint32_t cycle, int8_t level) {
  std::vector<int8_t> d(length);
  // cycle must not be 0. An odd cycle has the longer low half: 5 gives two high bytes, three low.
  for (uint32_t i = 0; i < length; ++i) d[i] = (i % cycle) < cycle / 2 ? level : static_cast<int8_t>(-level);
  return d;
}

std::vector<int8_t> saw(uint32_t length, uint32_t cycle) {
  std::vector<int8_t> d(length);
  // The sum is unsigned and wraps; the cast keeps its low byte. With cycle 64 the steps are -128,
  // -124 up to 124.
  for (uint32_t i = 0; i < length; ++i) d[i] = static_cast<int8_t>(-128 + (256 * (i % cycle)) / cycle);
  return d;
}

std::vector<int8_t> sine(uint32_t length, uint32_t cycle, int level) {
  std::vector<int8_t> d(length);
  for (uint32_t i = 0; i < length; ++i) {
    d[i] = static_cast<int8_t>(std::lround(level * std::sin(2 * M_PI * (i % cycle) / cycle)));
  }
  return d;
}

std::vector<uint8_t> write(const Module& m) {
  // 1084 bytes: title 20, sample headers 31 * 30, song length 1, one more byte, orders 128, type
  // 4.
  std::vector<uint8_t> out(1084, 0);
  for (size_t i = 0; i < 20 && i < m.title.size(); ++i) out[i] = static_cast<uint8_t>(m.title[i]);
  for (int i = 0; i < 31; ++i) {
    const Sample& s = m.samples[i];
    const size_t h = 20 + 30 * static_cast<size_t>(i);
    const uint32_t words = s.lengthWords >= 0 ? static_cast<uint32_t>(s.lengthWords) : paddedLength(s) / 2;
    put16(out, h + 22, words);
    out[h + 24] = s.finetune;
    out[h + 25] = s.volume;
    put16(out, h + 26, s.loopStart / 2);
    put16(out, h + 28, s.loopLength / 2);
  }
  out[950] = static_cast<uint8_t>(m.songLength >= 0 ? m.songLength : static_cast<int>(m.orders.size()));
  out[951] = 127;
  for (size_t i = 0; i < 128 && i < m.orders.size(); ++i) out[952 + i] = m.orders[i];
  for (size_t i = 0; i < 4 && i < m.type.size(); ++i) out[1080 + i] = static_cast<uint8_t>(m.type[i]);
  for (const Pattern& p : m.patterns) {
    for (const auto& row : p.rows) {
      for (const Cell& c : row) {
        // Sample 0x12, period 428 (0x1AC), effect 0xC and parameter 0x20 become 11 AC 2C 20.
        out.push_back(static_cast<uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
        out.push_back(static_cast<uint8_t>(c.period));
        out.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
        out.push_back(c.param);
      }
    }
  }
  for (const Sample& s : m.samples) {
    for (int8_t v : s.data) out.push_back(static_cast<uint8_t>(v));
    // Keeps the data in step with paddedLength, or every later sample would start a byte early.
    if (s.data.size() % 2 != 0) out.push_back(0);
  }
  return out;
}

}  // namespace modgen
