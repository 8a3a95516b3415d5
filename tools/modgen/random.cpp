// modgen's seeded random modules: every effect, samples of any size.
#include "tools/modgen/modgen.h"

#include <tuple>

namespace modgen {
namespace {

// xorshift32: the same modules on every host.
struct Rng {
  uint32_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

constexpr int kNotes[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                            428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                            214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// A random walk: neighbouring bytes differ, so a byte read from the wrong
// place shows in the output.
std::vector<int8_t> walk(Rng& r, uint32_t length) {
  std::vector<int8_t> d(length);
  int v = 0;
  for (int8_t& b : d) {
    v += static_cast<int>(r.below(41)) - 20;
    if (v > 127) v = 254 - v;
    if (v < -128) v = -256 - v;
    b = static_cast<int8_t>(v);
  }
  return d;
}

// An effect and parameter that keep the song short and ending: no jumps,
// loop marks only, short delays, speeds up to 3.
std::pair<uint8_t, uint8_t> effect(Rng& r) {
  const uint8_t e = static_cast<uint8_t>(r.below(16));
  uint8_t x = static_cast<uint8_t>(r.next());
  switch (e) {
    case 0xB: return {0, 0};
    case 0xD: return {r.below(32) == 0 ? 0xD : 0, 0};
    case 0xF: return {0xF, static_cast<uint8_t>(r.below(2) ? 1 + r.below(3) : 100 + r.below(156))};
    case 0xE:
      if ((x >> 4) == 0x6) x = 0x60;
      if ((x >> 4) == 0xE) x = static_cast<uint8_t>(0xE0 | (x & 3));
      return {0xE, x};
    default: return {e, x};
  }
}

}  // namespace

Module randomModule(uint32_t seed, uint32_t sampleBytes) {
  Rng r{seed * 2654435761u + 1};
  Module m;
  m.title = "random " + std::to_string(seed);
  const uint32_t count = 6 + r.below(5);
  uint32_t left = sampleBytes;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t share = i + 1 == count ? left : left / (count - i) / 2 + r.below(left / (count - i) + 1);
    const uint32_t length = (share < 256 ? 256 : share) & ~1u;
    left = left > length ? left - length : 0;
    Sample& s = m.samples[i];
    s.data = walk(r, length);
    s.finetune = static_cast<uint8_t>(r.below(16));
    s.volume = static_cast<uint8_t>(20 + r.below(45));
    switch (r.below(3)) {
      case 0: break;
      case 1:  // a short loop, near the end
        s.loopLength = 16 + 2 * r.below(90);
        s.loopStart = length - s.loopLength - 2 * r.below(32);
        break;
      default:  // a long loop from anywhere
        s.loopStart = 2 * r.below(length / 4);
        s.loopLength = (length - s.loopStart) & ~1u;
        break;
    }
  }
  m.orders = {0, 1};
  m.patterns.resize(2);
  for (Pattern& p : m.patterns) {
    for (auto& row : p.rows) {
      for (Cell& c : row) {
        if (r.below(3) == 0) {
          c.period = static_cast<uint16_t>(r.below(16) == 0 ? 40 + r.below(960) : kNotes[r.below(36)]);
          c.sample = static_cast<uint8_t>(1 + r.below(count));
        }
        if (r.below(3) == 0) std::tie(c.effect, c.param) = effect(r);
      }
    }
  }
  m.patterns[0].rows[0][0] = {kNotes[12], 1, 0xF, 0x02};
  // One loop end: loop ends in several rows of a channel can take turns forever.
  m.patterns[1].rows[40][1] = {0, 0, 0xE, 0x61};
  return m;
}

}  // namespace modgen
