#include "tests/system/image/ihex.h"

#include <sstream>
#include <vector>

namespace image {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The record's bytes after the colon, or empty when a digit is bad.
std::vector<uint8_t> recordBytes(const std::string& line) {
  std::vector<uint8_t> out;
  if (line.size() < 11 || line[0] != ':' || (line.size() - 1) % 2 != 0) return out;
  for (size_t i = 1; i + 1 < line.size(); i += 2) {
    const int hi = hexDigit(line[i]), lo = hexDigit(line[i + 1]);
    if (hi < 0 || lo < 0) return {};
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

}  // namespace

std::optional<std::map<uint32_t, uint8_t>> parseIntelHex(const std::string& text) {
  std::map<uint32_t, uint8_t> memory;
  std::istringstream in(text);
  std::string line;
  uint32_t base = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<uint8_t> r = recordBytes(line);
    if (r.size() < 5 || r.size() != r[0] + 5u) return std::nullopt;
    uint8_t sum = 0;
    for (uint8_t b : r) sum = static_cast<uint8_t>(sum + b);
    if (sum != 0) return std::nullopt;
    const uint32_t offset = static_cast<uint32_t>(r[1] << 8 | r[2]);
    const uint8_t* data = &r[4];
    switch (r[3]) {
      case 0x00:
        for (unsigned i = 0; i < r[0]; ++i) memory[base + offset + i] = data[i];
        break;
      case 0x01:
        return memory;
      case 0x02:
        base = static_cast<uint32_t>(data[0] << 8 | data[1]) << 4;
        break;
      case 0x04:
        base = static_cast<uint32_t>(data[0] << 8 | data[1]) << 16;
        break;
      case 0x03:
      case 0x05:
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace image
