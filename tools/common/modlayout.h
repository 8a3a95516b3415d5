// Where a module's samples lie in its file, and which of them a file that
// ends early cuts short: the player reads the missing bytes as silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/mod/modload.h"

namespace tools {

struct ModLayout {
  uint64_t needed = 0;                 // bytes the header's layout asks for
  std::vector<uint32_t> shortSamples;  // sample numbers whose data the file does not hold whole
};

// The layout of a module whose first 1,084 bytes are `header` and whose file
// (as the player reads it) holds `have` bytes; `size` is its directory size,
// which decides the pattern count as on the player.
inline ModLayout modLayout(const uint8_t* header, uint64_t have, uint64_t size) {
  ModLayout l;
  const uint32_t clipped = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
  uint64_t at = fw::kModHeaderBytes + uint64_t{fw::modCountPatterns(header, fw::kModHeaderBytes, clipped)} *
                                          fw::kModPatternBytes;
  for (uint32_t i = 0; i < fw::kModNumSamples; ++i) {
    const uint32_t length = fw::modSampleHeader(header, i).iLength;
    if (length != 0 && at + length > have) l.shortSamples.push_back(i + 1);
    at += length;
  }
  l.needed = at;
  return l;
}

// "1", "1 and 2", "1, 2 and 5".
inline std::string numberList(const std::vector<uint32_t>& numbers) {
  std::string s;
  for (size_t i = 0; i < numbers.size(); ++i)
    s += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
  return s;
}

// What a truncated module's verdict says, or "" when the file holds it whole.
inline std::string truncatedText(const ModLayout& l, uint64_t have) {
  if (l.needed <= have) return "";
  std::string s = "the file is truncated: it ends " + std::to_string(l.needed - have) +
                  " bytes before its samples' end";
  if (!l.shortSamples.empty())
    s += std::string(l.shortSamples.size() == 1 ? "; sample " : "; samples ") + numberList(l.shortSamples) +
         (l.shortSamples.size() == 1 ? " is" : " are") + " short and play" + (l.shortSamples.size() == 1 ? "s" : "") +
         " silence past the end";
  return s;
}

}  // namespace tools
