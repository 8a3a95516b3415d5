// modgen: small four-channel modules of our own making, for tests and the demo.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace modgen {

inline constexpr int kRows = 64;
inline constexpr int kChannels = 4;

struct Cell {
  uint16_t period = 0;  // 0: no note
  uint8_t sample = 0;   // 0: none; up to 255 (the format holds eight bits)
  uint8_t effect = 0;   // 0..15
  uint8_t param = 0;
};

struct Pattern {
  std::array<std::array<Cell, kChannels>, kRows> rows{};
};

struct Sample {
  std::vector<int8_t> data;   // even length; odd lengths are padded with 0
  uint8_t finetune = 0;       // stored as given (high bits too)
  uint8_t volume = 64;
  uint32_t loopStart = 0;     // bytes, even
  uint32_t loopLength = 0;    // bytes, even; 0 or 2: no loop
  int32_t lengthWords = -1;   // >= 0: the header's length field, whatever data holds
};

struct Module {
  std::string title = "modgen";
  std::string type = "M.K.";
  int songLength = -1;                  // -1: the number of orders given
  std::vector<uint8_t> orders;          // the first entries of the 128-entry table
  std::vector<Pattern> patterns;        // stored in the file, in this order
  std::array<Sample, 31> samples{};
};

// Periods of the note range, C-1..B-3, finetune 0.
int notePeriod(const std::string& note);

// Test waveforms of `length` bytes with a cycle of `cycle` bytes.
std::vector<int8_t> square(uint32_t length, uint32_t cycle, int8_t level = 100);
std::vector<int8_t> saw(uint32_t length, uint32_t cycle);
std::vector<int8_t> sine(uint32_t length, uint32_t cycle, int level = 120);

// The file image of a module.
std::vector<uint8_t> write(const Module& m);

// A module from its compact text form (see modgen --help); error set on failure.
Module parse(const std::string& text, std::string& error);

// A seeded random module: 6 to 10 samples of about sampleBytes in all (some
// looping, short loops and long), two patterns of random notes and every
// effect, kept short and ending (no jumps, one pattern loop, speeds up to 3).
Module randomModule(uint32_t seed, uint32_t sampleBytes);

// The built-in test modules, each with its file name.
std::vector<std::pair<std::string, Module>> suite();

// bench/stream's module: four 8 KB samples looping whole, too big for the
// heap, notes on all channels at `period` every 16 rows, two patterns at speed 3.
Module streamBench(int period);

}  // namespace modgen
