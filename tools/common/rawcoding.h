// How the RAW player reads a file's coding from its data, and what a tool can
// do so that it reads it right: a silent lead-in that moves the samples the
// test looks at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tools {

enum class Coding { Signed, Unsigned };

inline constexpr size_t kSectorSamples = 256;

// The player's test on the first sample of a sector: near 0x8000 means unsigned.
inline Coding rawTestCoding(uint16_t first) {
  return static_cast<uint16_t>(first - 0x6001u) <= 0x3FFEu ? Coding::Unsigned : Coding::Signed;
}

inline const char* codingName(Coding c) { return c == Coding::Signed ? "signed" : "unsigned"; }

// The level a silent sample has in a coding.
inline uint16_t silence(Coding c) { return c == Coding::Signed ? 0x0000 : 0x8000; }

// The two codings the player picks for samples s: the first sector's test,
// then the second's, which holds for the rest (a file too short for a second
// sector is taken as silent there).
struct PlayerCodings {
  Coding first, rest;
};
inline PlayerCodings playerCodings(const std::vector<uint16_t>& s) {
  const uint16_t a = s.empty() ? 0 : s[0];
  const uint16_t b = s.size() > kSectorSamples ? s[kSectorSamples] : 0;
  return {rawTestCoding(a), rawTestCoding(b)};
}

// Silent samples to put ahead of s so that both tests pick `coding`; at most
// 257, since then the first two sectors start with silence.
inline size_t leadInFor(const std::vector<uint16_t>& s, Coding coding) {
  for (size_t k = 0; k <= kSectorSamples + 1; ++k) {
    const uint16_t first = k > 0 ? silence(coding) : (s.empty() ? silence(coding) : s[0]);
    uint16_t second = silence(coding);
    if (k <= kSectorSamples && kSectorSamples - k < s.size()) second = s[kSectorSamples - k];
    if (rawTestCoding(first) == coding && rawTestCoding(second) == coding) return k;
  }
  return kSectorSamples + 1;
}

// Guesses the coding a file was written in: read in the wrong coding, a
// waveform crossing its mid level jumps by about 65536 steps between two
// neighbouring samples, so the coding with fewer such jumps is the real one.
// Ties (silence, one sample) go to signed, which the tools write. A
// full-scale square wave, whose every edge is such a jump, is guessed wrong;
// recorded or band-limited sound is not like that.
inline Coding guessCoding(const std::vector<uint16_t>& s) {
  size_t jumpsSigned = 0, jumpsUnsigned = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    const int32_t a = static_cast<int16_t>(s[i - 1]), b = static_cast<int16_t>(s[i]);
    const int32_t ua = s[i - 1], ub = s[i];
    if ((a > b ? a - b : b - a) > 0x8000) ++jumpsSigned;
    if ((ua > ub ? ua - ub : ub - ua) > 0x8000) ++jumpsUnsigned;
  }
  return jumpsUnsigned < jumpsSigned ? Coding::Unsigned : Coding::Signed;
}

}  // namespace tools
