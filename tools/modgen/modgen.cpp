// modgen: builds module images from a description.
#include "tools/modgen/modgen.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace modgen {
namespace {

void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

// A whole number in `base` from 0 to `max`, or -1.
long wholeNumber(const std::string& text, int base, long max) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, base);
  return !text.empty() && *end == '\0' && text[0] != '-' && text[0] != '+' && v <= max ? v : -1;
}

uint32_t paddedLength(const Sample& s) { return static_cast<uint32_t>((s.data.size() + 1) & ~size_t{1}); }

}  // namespace

int notePeriod(const std::string& note) {
  static const int periods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                  428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                  214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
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
  for (uint32_t i = 0; i < length; ++i) d[i] = (i % cycle) < cycle / 2 ? level : static_cast<int8_t>(-level);
  return d;
}

std::vector<int8_t> saw(uint32_t length, uint32_t cycle) {
  std::vector<int8_t> d(length);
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
        out.push_back(static_cast<uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
        out.push_back(static_cast<uint8_t>(c.period));
        out.push_back(static_cast<uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
        out.push_back(c.param);
      }
    }
  }
  for (const Sample& s : m.samples) {
    for (int8_t v : s.data) out.push_back(static_cast<uint8_t>(v));
    if (s.data.size() % 2 != 0) out.push_back(0);
  }
  return out;
}

// Text form, one statement a line, '#' starts a comment:
//   title TEXT | type XXXX | songlength N | orders P P ...
//   sample N square|saw|sine|silence LENGTH CYCLE [volume V] [finetune F] [loop START LENGTH]
//   patterns N                  (stores patterns 0..N-1)
//   cell P ROW CH NOTE|PERIOD|--- SAMPLE EFFECT PARAM   (effect and param in hex)
Module parse(const std::string& text, std::string& error) {
  Module m;
  m.title.clear();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(number) + ": " + why;
    return Module{};
  };
  while (std::getline(lines, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    if (word == "title") {
      std::getline(in >> std::ws, m.title);
    } else if (word == "type") {
      in >> m.type;
    } else if (word == "songlength") {
      in >> m.songLength;
    } else if (word == "orders") {
      int o;
      while (in >> o) m.orders.push_back(static_cast<uint8_t>(o));
    } else if (word == "patterns") {
      int n = 0;
      in >> n;
      if (n < 0 || n > 256) return fail("bad pattern count");
      m.patterns.resize(static_cast<size_t>(n));
    } else if (word == "sample") {
      int n = 0;
      std::string kind;
      uint32_t length = 0, cycle = 16;
      in >> n >> kind >> length >> cycle;
      if (n < 1 || n > 31 || cycle == 0) return fail("bad sample");
      Sample& s = m.samples[static_cast<size_t>(n - 1)];
      if (kind == "square") s.data = square(length, cycle);
      else if (kind == "saw") s.data = saw(length, cycle);
      else if (kind == "sine") s.data = sine(length, cycle);
      else if (kind == "silence") s.data.assign(length, 0);
      else return fail("unknown wave " + kind);
      std::string key;
      while (in >> key) {
        int v = 0;
        if (key == "volume" && in >> v) s.volume = static_cast<uint8_t>(v);
        else if (key == "finetune" && in >> v) s.finetune = static_cast<uint8_t>(v);
        else if (key == "loop" && in >> s.loopStart >> s.loopLength) {}
        else return fail("bad sample option " + key);
      }
    } else if (word == "cell") {
      int p = -1, row = -1, ch = -1, smp = 0;
      std::string note, effect, param;
      in >> p >> row >> ch >> note >> smp >> effect >> param;
      if (p < 0 || p >= static_cast<int>(m.patterns.size()) || row < 0 || row >= kRows || ch < 0 ||
          ch >= kChannels || in.fail()) {
        return fail("bad cell");
      }
      Cell& c = m.patterns[static_cast<size_t>(p)].rows[static_cast<size_t>(row)][static_cast<size_t>(ch)];
      const long period = note == "---" ? 0 : notePeriod(note) ? notePeriod(note) : wholeNumber(note, 10, 4095);
      if (period < 0)
        return fail("bad note " + note + ": a note C-1 to B-3 (octaves 1-3, sharps as C#2), a period 1-4095, or ---");
      const long e = wholeNumber(effect, 16, 15), x = wholeNumber(param, 16, 255);
      if (e < 0) return fail("bad effect " + effect + ": one hex digit 0-F");
      if (x < 0) return fail("bad parameter " + param + ": two hex digits 00-FF");
      if (smp < 0 || smp > 255) return fail("bad sample number " + std::to_string(smp) + ": 0-255");
      c.period = static_cast<uint16_t>(period);
      c.sample = static_cast<uint8_t>(smp);
      c.effect = static_cast<uint8_t>(e);
      c.param = static_cast<uint8_t>(x);
    } else {
      return fail("unknown statement " + word);
    }
  }
  error.clear();
  return m;
}

}  // namespace modgen
