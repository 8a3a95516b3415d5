// The fuzz input's form, shared by the target and its seed writer: one
// record per command frame the card receives.
//
//   header byte: low 5 bits n, high 3 bits the tail
//   n bytes:     sent first after the command's CRC byte
//   tail 0:      then 0xFF (silence)
//   tail 1:      then 0x00 (MISO stuck low)
//   tail 2:      then a data block: token 0xFE, 512 counting bytes, CRC
//   tail 3:      then the rest of the input as it is (it ends the records)
//   tail 4..7:   then the last of the n bytes, repeated
//
// When the records run out the card is silent (no card).
#pragma once

#include <cstdint>

namespace sdfuzz {

inline constexpr uint8_t TAIL_SILENT = 0, TAIL_LOW = 1, TAIL_BLOCK = 2, TAIL_RAW = 3,
                         TAIL_REPEAT = 4;
inline constexpr uint8_t header(uint8_t n, uint8_t tail) {
  return static_cast<uint8_t>(tail << 5 | (n & 0x1F));
}

}  // namespace sdfuzz
