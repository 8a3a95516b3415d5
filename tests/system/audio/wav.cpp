#include "tests/system/audio/wav.h"

namespace audiotest {
namespace {

uint32_t le(const std::string& b, size_t at, unsigned n) {
  uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= uint32_t{static_cast<uint8_t>(b[at + i])} << (8 * i);
  return v;
}

}  // namespace

Wav readWav(const std::string& b) {
  Wav w;
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return w;
  bool fmt = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    const std::string id = b.substr(at, 4);
    // A stream that could not be patched says "as long as there is".
    size_t size = le(b, at + 4, 4);
    at += 8;
    if (size > b.size() - at) size = b.size() - at;
    if (id == "fmt " && size >= 16) {
      fmt = le(b, at, 2) == 1;
      w.channels = static_cast<uint16_t>(le(b, at + 2, 2));
      w.rate = le(b, at + 4, 4);
      w.bits = static_cast<uint16_t>(le(b, at + 14, 2));
    } else if (id == "data" && fmt && w.bits == 16) {
      for (size_t i = 0; i + 1 < size; i += 2)
        w.samples.push_back(static_cast<int16_t>(le(b, at + i, 2)));
      w.ok = true;
    }
    at += size + (size & 1);
  }
  return w;
}

std::vector<Run> runs(const std::vector<int16_t>& samples) {
  std::vector<Run> out;
  for (int16_t s : samples) {
    if (out.empty() || out.back().value != s) out.push_back({s, 0});
    ++out.back().length;
  }
  return out;
}

}  // namespace audiotest
