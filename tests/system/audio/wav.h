// Reading the WAV file lpc-sim writes from what the DAC received.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audiotest {

struct Wav {
  bool ok = false;  // a PCM WAV with fmt and data chunks
  uint32_t rate = 0;
  uint16_t channels = 0, bits = 0;
  std::vector<int16_t> samples;
};

Wav readWav(const std::string& bytes);

// Runs of equal samples: value and length, in order.
struct Run {
  int16_t value;
  size_t length;
};
std::vector<Run> runs(const std::vector<int16_t>& samples);

}  // namespace audiotest
