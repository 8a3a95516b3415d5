// Sample-handler cases shared by the host twin's test and any run of the
// target handler: ring size, start index, interrupts, index afterwards.
#pragma once

#include <cstdint>

namespace audio_cases {

struct IsrCase {
  uint16_t size;
  uint32_t start;
  uint32_t interrupts;
  uint32_t after;
};

inline constexpr IsrCase ISR_CASES[] = {
    {512, 0, 256, 0},      // one lap of the MOD ring
    {1024, 0, 512, 0},     // one lap of the RAW ring
    {512, 0, 255, 510},
    {512, 510, 1, 0},      // wrap on the last slot
    {1024, 510, 2, 514},   // across the RAW ring's halves
    {1024, 1022, 3, 4},
    {512, 0, 1000, 464},   // several laps: 1000 mod 256 = 232 frames
};

}  // namespace audio_cases
