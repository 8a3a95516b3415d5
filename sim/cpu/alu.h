// Barrel shifter and adder with the ARM's carry and overflow rules.
#pragma once

#include <bit>
#include <cstdint>

namespace sim::cpu {

enum ShiftType : unsigned { kLsl = 0, kLsr = 1, kAsr = 2, kRor = 3 };

// Registers in a 16-bit list. Without a population-count instruction in the
// host's baseline, std::popcount is a library call on every LDM and STM.
constexpr unsigned registerCount(uint32_t list) {
  list = list - ((list >> 1) & 0x5555u);
  list = (list & 0x3333u) + ((list >> 2) & 0x3333u);
  list = (list + (list >> 4)) & 0x0F0Fu;
  return (list + (list >> 8)) & 0x1Fu;
}

struct Shifted {
  uint32_t value;
  uint32_t carry;  // 0 or 1
};

// Shift by an instruction's 5-bit immediate, where LSR/ASR #0 mean #32 and
// ROR #0 means RRX; LSL #0 leaves the carry alone.
inline Shifted shiftByImm(unsigned type, uint32_t v, unsigned amount,
                          uint32_t carry) {
  switch (type) {
    case kLsl:
      if (amount == 0) return {v, carry};
      return {v << amount, (v >> (32 - amount)) & 1};
    case kLsr:
      if (amount == 0) return {0, v >> 31};
      return {v >> amount, (v >> (amount - 1)) & 1};
    case kAsr:
      if (amount == 0) {
        uint32_t fill = static_cast<uint32_t>(static_cast<int32_t>(v) >> 31);
        return {fill, v >> 31};
      }
      return {static_cast<uint32_t>(static_cast<int32_t>(v) >> amount),
              (v >> (amount - 1)) & 1};
    default:
      if (amount == 0) return {(carry << 31) | (v >> 1), v & 1};
      return {std::rotr(v, static_cast<int>(amount)), (v >> (amount - 1)) & 1};
  }
}

// Shift by the bottom byte of a register: 0 leaves value and carry alone,
// 32 and above saturate as the barrel shifter does.
inline Shifted shiftByReg(unsigned type, uint32_t v, unsigned amount,
                          uint32_t carry) {
  if (amount == 0) return {v, carry};
  switch (type) {
    case kLsl:
      if (amount < 32) return {v << amount, (v >> (32 - amount)) & 1};
      return {0, amount == 32 ? (v & 1) : 0};
    case kLsr:
      if (amount < 32) return {v >> amount, (v >> (amount - 1)) & 1};
      return {0, amount == 32 ? (v >> 31) : 0};
    case kAsr:
      if (amount < 32)
        return {static_cast<uint32_t>(static_cast<int32_t>(v) >> amount),
                (v >> (amount - 1)) & 1};
      return {static_cast<uint32_t>(static_cast<int32_t>(v) >> 31), v >> 31};
    default: {
      unsigned r = amount & 31;
      if (r == 0) return {v, v >> 31};
      return {std::rotr(v, static_cast<int>(r)), (v >> (r - 1)) & 1};
    }
  }
}

struct Sum {
  uint32_t value;
  uint32_t carry;
  uint32_t overflow;
};

// a + b + carryIn with the carry out of bit 31 and signed overflow.
inline Sum addWithCarry(uint32_t a, uint32_t b, uint32_t carryIn) {
  uint64_t wide = uint64_t{a} + b + carryIn;
  uint32_t r = static_cast<uint32_t>(wide);
  return {r, static_cast<uint32_t>(wide >> 32), ((~(a ^ b) & (a ^ r)) >> 31)};
}

// Packs N, Z, C and V into the top nibble of a PSR.
inline uint32_t nzcv(uint32_t result, uint32_t c, uint32_t v) {
  return (result & 0x80000000u) | (static_cast<uint32_t>(result == 0) << 30) |
         (c << 29) | (v << 28);
}

// The number of multiplier cycles the ARM7TDMI's early termination needs for
// multiplier `rs`: 8 bits per cycle, stopping when the rest are all zero (or
// all one for signed forms).
inline unsigned multiplyCycles(uint32_t rs, bool signedForm) {
  uint32_t ones = signedForm ? ~rs : rs;
  if ((rs >> 8) == 0 || (signedForm && (ones >> 8) == 0)) return 1;
  if ((rs >> 16) == 0 || (signedForm && (ones >> 16) == 0)) return 2;
  if ((rs >> 24) == 0 || (signedForm && (ones >> 24) == 0)) return 3;
  return 4;
}

// Condition field passes for flags nibble NZCV: one 16-bit mask per
// condition, bit f set when the flags value f passes.
inline constexpr uint16_t condMask(unsigned cond) {
  uint16_t mask = 0;
  for (unsigned f = 0; f < 16; ++f) {
    bool n = f & 8, z = f & 4, c = f & 2, v = f & 1;
    bool pass = false;
    switch (cond) {
      case 0x0: pass = z; break;
      case 0x1: pass = !z; break;
      case 0x2: pass = c; break;
      case 0x3: pass = !c; break;
      case 0x4: pass = n; break;
      case 0x5: pass = !n; break;
      case 0x6: pass = v; break;
      case 0x7: pass = !v; break;
      case 0x8: pass = c && !z; break;
      case 0x9: pass = !c || z; break;
      case 0xA: pass = n == v; break;
      case 0xB: pass = n != v; break;
      case 0xC: pass = !z && n == v; break;
      case 0xD: pass = z || n != v; break;
      case 0xE: pass = true; break;
      default: pass = false; break;  // NV: never, on ARMv4
    }
    if (pass) mask = static_cast<uint16_t>(mask | (1u << f));
  }
  return mask;
}

inline constexpr uint16_t kCondTable[16] = {
    condMask(0),  condMask(1),  condMask(2),  condMask(3),
    condMask(4),  condMask(5),  condMask(6),  condMask(7),
    condMask(8),  condMask(9),  condMask(10), condMask(11),
    condMask(12), condMask(13), condMask(14), condMask(15)};

// Whether condition `cond` passes for the PSR `psr`.
inline bool conditionPasses(unsigned cond, uint32_t psr) {
  return (kCondTable[cond] >> (psr >> 28)) & 1;
}

}  // namespace sim::cpu
