#include "sim/isp/uuencode.h"

namespace sim::isp {
namespace {

char sextet(unsigned v) { return v == 0 ? '`' : static_cast<char>(32 + v); }

// The six bits a character stands for, or -1 outside the alphabet.
int value(char c) {
  if (c < 32 || c > 96) return -1;
  return (c - 32) & 0x3F;
}

}  // namespace

std::string uuEncodeLine(std::span<const uint8_t> bytes) {
  size_t n = bytes.size() < kUuLineBytes ? bytes.size() : kUuLineBytes;
  std::string line(1, sextet(static_cast<unsigned>(n)));
  for (size_t i = 0; i < n; i += 3) {
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) group = group << 8 | (i + k < n ? bytes[i + k] : 0);
    for (int shift = 18; shift >= 0; shift -= 6) line += sextet(group >> shift & 0x3F);
  }
  return line;
}

bool uuDecodeLine(const std::string& line, std::vector<uint8_t>& out) {
  if (line.empty()) return false;
  int n = value(line[0]);
  if (n < 0 || n > static_cast<int>(kUuLineBytes)) return false;
  size_t chars = (static_cast<size_t>(n) + 2) / 3 * 4;
  if (line.size() < 1 + chars) return false;
  for (size_t i = 0; i < chars; i += 4) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      int v = value(line[1 + i + k]);
      if (v < 0) return false;
      group = group << 6 | static_cast<uint32_t>(v);
    }
    for (int k = 0; k < 3 && n > 0; ++k, --n) out.push_back(static_cast<uint8_t>(group >> (16 - 8 * k)));
  }
  return true;
}

}  // namespace sim::isp
