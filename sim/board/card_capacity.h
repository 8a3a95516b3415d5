// The capacity of an SD card that holds a whole image: the smallest its CSD
// can state at or above the image's size, the image's own size where the
// CSD's steps allow. Header-only, so that the card check (mkcard) takes the
// card lpc-sim models.
#pragma once

#include <cstdint>

namespace sim {

enum class CardType { Sdsc, Sdhc };

inline constexpr uint64_t kSdhcUnit = 512 * 1024;  // C_SIZE's step, CSD version 2

// SDSC: (C_SIZE + 1) << (C_SIZE_MULT + 2 + READ_BL_LEN) bytes with C_SIZE up
// to 4,095. Picks the finest step whose 4,096 units reach `bytes`; false
// above 2 GB.
struct SdscSize {
  unsigned readBlLen = 9, sizeMult = 0;
  uint64_t units = 0;  // C_SIZE + 1
};
constexpr bool sdscSize(uint64_t bytes, SdscSize& out) {
  for (unsigned bl = 9; bl <= 10; ++bl)
    for (unsigned mult = 0; mult <= 7; ++mult) {
      const unsigned shift = mult + 2 + bl;
      const uint64_t units = (bytes + (uint64_t{1} << shift) - 1) >> shift;
      if (units <= 4096) {
        out = {bl, mult, units};
        return true;
      }
    }
  return false;
}

// The card's bytes, 0 when a card of `type` cannot hold `bytes` (or for none).
constexpr uint64_t cardCapacity(CardType type, uint64_t bytes) {
  if (bytes == 0) return 0;
  if (type == CardType::Sdhc) {
    const uint64_t units = (bytes + kSdhcUnit - 1) / kSdhcUnit;
    return units > (uint64_t{1} << 22) ? 0 : units * kSdhcUnit;
  }
  SdscSize s;
  return sdscSize(bytes, s) ? s.units << (s.sizeMult + 2 + s.readBlLen) : 0;
}

}  // namespace sim
