// Thumb-state instruction handlers and their decode table, indexed by
// opcode bits [15:6]. While a handler runs, r15 reads as the instruction's
// address + 4.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "sim/cpu/alu.h"
#include "sim/cpu/decode_table.h"
#include "sim/cpu/arm_ops.h"

namespace sim::cpu {

template <class B>
struct ThumbOps {
  using C = Core<B>;
  using A = ArmOps<B>;
  using Handler = void (*)(C&, uint32_t);

  static void undefined(C& c, uint32_t) { c.undefined(); }

  // LSL, LSR, ASR by immediate.
  template <unsigned Sh>
  static void shiftImm(C& c, uint32_t op) {
    Shifted s = shiftByImm(Sh, c.r_[(op >> 3) & 7], (op >> 6) & 31,
                           A::carryIn(c));
    c.r_[op & 7] = s.value;
    A::setNzc(c, s.value, s.carry);
  }

  // ADD, SUB with a register or a 3-bit immediate.
  template <bool Imm, bool Sub>
  static void addSub(C& c, uint32_t op) {
    uint32_t a = c.r_[(op >> 3) & 7];
    uint32_t b = Imm ? ((op >> 6) & 7) : c.r_[(op >> 6) & 7];
    Sum s = Sub ? addWithCarry(a, ~b, 1) : addWithCarry(a, b, 0);
    c.r_[op & 7] = s.value;
    A::setNzcv(c, s);
  }

  // MOV, CMP, ADD, SUB with an 8-bit immediate.
  template <unsigned Opc>
  static void immediate(C& c, uint32_t op) {
    unsigned rd = (op >> 8) & 7;
    uint32_t imm = op & 0xFF;
    if constexpr (Opc == 0) {
      c.r_[rd] = imm;
      A::setNz(c, imm);
    } else {
      Sum s = Opc == 2 ? addWithCarry(c.r_[rd], imm, 0)
                       : addWithCarry(c.r_[rd], ~imm, 1);
      if (Opc != 1) c.r_[rd] = s.value;
      A::setNzcv(c, s);
    }
  }

  // The sixteen two-register ALU operations.
  template <unsigned Opc>
  static void alu(C& c, uint32_t op) {
    unsigned rd = op & 7;
    uint32_t a = c.r_[rd], b = c.r_[(op >> 3) & 7];
    uint32_t carry = A::carryIn(c);
    switch (Opc) {
      case 0x0: a &= b; c.r_[rd] = a; A::setNz(c, a); break;
      case 0x1: a ^= b; c.r_[rd] = a; A::setNz(c, a); break;
      case 0x2: case 0x3: case 0x4: case 0x7: {
        static constexpr unsigned kType[] = {0, 0, kLsl, kLsr, kAsr, 0, 0, kRor};
        c.clock_ += 1;
        Shifted s = shiftByReg(kType[Opc], a, b & 0xFF, carry);
        c.r_[rd] = s.value;
        A::setNzc(c, s.value, s.carry);
        break;
      }
      case 0x5: { Sum s = addWithCarry(a, b, carry); c.r_[rd] = s.value; A::setNzcv(c, s); break; }
      case 0x6: { Sum s = addWithCarry(a, ~b, carry); c.r_[rd] = s.value; A::setNzcv(c, s); break; }
      case 0x8: A::setNz(c, a & b); break;
      case 0x9: { Sum s = addWithCarry(0, ~b, 1); c.r_[rd] = s.value; A::setNzcv(c, s); break; }
      case 0xA: A::setNzcv(c, addWithCarry(a, ~b, 1)); break;
      case 0xB: A::setNzcv(c, addWithCarry(a, b, 0)); break;
      case 0xC: a |= b; c.r_[rd] = a; A::setNz(c, a); break;
      case 0xD: {
        c.clock_ += multiplyCycles(a, true);
        uint32_t r = a * b;
        c.r_[rd] = r;
        A::setNz(c, r);
        break;
      }
      case 0xE: a &= ~b; c.r_[rd] = a; A::setNz(c, a); break;
      default: c.r_[rd] = ~b; A::setNz(c, ~b); break;
    }
  }

  // ADD, CMP, MOV on any registers, and BX. r15 as an operand reads +4.
  template <unsigned Opc>
  static void highReg(C& c, uint32_t op) {
    unsigned rd = (op & 7) | ((op >> 4) & 8), rs = (op >> 3) & 15;
    uint32_t b = c.r_[rs];
    if constexpr (Opc == 3) {
      if ((b & 1) == 0) {
        c.cpsr_ &= ~kThumbBit;
        c.thumb_ = false;
      }
      c.branchTo(b);
    } else if constexpr (Opc == 1) {
      A::setNzcv(c, addWithCarry(c.r_[rd], ~b, 1));
    } else {
      uint32_t r = Opc == 0 ? c.r_[rd] + b : b;
      if (rd == 15) {
        c.branchTo(r);
      } else {
        c.r_[rd] = r;
      }
    }
  }

  // LDR Rd, [PC, #imm8*4], from the word-aligned PC.
  static void loadPcRelative(C& c, uint32_t op) {
    uint32_t addr = (c.r_[15] & ~3u) + (op & 0xFF) * 4;
    loadInto(c, (op >> 8) & 7, addr, 4);
  }

  // Loads into r`rd` with the ARM7TDMI's misaligned-access results.
  template <bool Signed = false>
  static void loadInto(C& c, unsigned rd, uint32_t addr, unsigned bytes) {
    uint32_t v;
    if (bytes == 4) {
      v = std::rotr(c.load(addr, 4, false), static_cast<int>((addr & 3) * 8));
    } else if (bytes == 2) {
      if constexpr (Signed) {
        if (addr & 1) {
          v = static_cast<uint32_t>(static_cast<int8_t>(c.load(addr, 1, false)));
        } else {
          v = static_cast<uint32_t>(static_cast<int16_t>(c.load(addr, 2, false)));
        }
      } else {
        v = c.load(addr, 2, false);
        if (addr & 1) v = std::rotr(v, 8);
      }
    } else {
      v = c.load(addr, 1, false);
      if constexpr (Signed) v = static_cast<uint32_t>(static_cast<int8_t>(v));
    }
    if (c.faulted()) {
      c.dataAbort();
      return;
    }
    c.clock_ += 1;
    c.r_[rd] = v;
  }

  static void storeFrom(C& c, unsigned rd, uint32_t addr, unsigned bytes) {
    uint32_t v = c.r_[rd];
    if (bytes != 4) v &= bytes == 2 ? 0xFFFFu : 0xFFu;
    c.store(addr, bytes, v, false);
    c.seq_ = false;
    if (c.faulted()) c.dataAbort();
  }

  // STR, STRB, LDR, LDRB with a register offset.
  template <bool L, bool Byte>
  static void transferReg(C& c, uint32_t op) {
    uint32_t addr = c.r_[(op >> 3) & 7] + c.r_[(op >> 6) & 7];
    if constexpr (L) {
      loadInto(c, op & 7, addr, Byte ? 1 : 4);
    } else {
      storeFrom(c, op & 7, addr, Byte ? 1 : 4);
    }
  }

  // STRH, LDSB, LDRH, LDSH with a register offset.
  template <unsigned Kind>
  static void transferSigned(C& c, uint32_t op) {
    uint32_t addr = c.r_[(op >> 3) & 7] + c.r_[(op >> 6) & 7];
    unsigned rd = op & 7;
    if constexpr (Kind == 0) {
      storeFrom(c, rd, addr, 2);
    } else if constexpr (Kind == 1) {
      loadInto<true>(c, rd, addr, 1);
    } else if constexpr (Kind == 2) {
      loadInto(c, rd, addr, 2);
    } else {
      loadInto<true>(c, rd, addr, 2);
    }
  }

  // LDR, STR, LDRB, STRB, LDRH, STRH with a 5-bit immediate offset.
  template <bool L, unsigned Bytes>
  static void transferImm(C& c, uint32_t op) {
    uint32_t addr = c.r_[(op >> 3) & 7] + ((op >> 6) & 31) * Bytes;
    if constexpr (L) {
      loadInto(c, op & 7, addr, Bytes);
    } else {
      storeFrom(c, op & 7, addr, Bytes);
    }
  }

  // LDR, STR relative to SP.
  template <bool L>
  static void transferSp(C& c, uint32_t op) {
    uint32_t addr = c.r_[13] + (op & 0xFF) * 4;
    if constexpr (L) {
      loadInto(c, (op >> 8) & 7, addr, 4);
    } else {
      storeFrom(c, (op >> 8) & 7, addr, 4);
    }
  }

  // ADD Rd, PC|SP, #imm8*4.
  template <bool Sp>
  static void loadAddress(C& c, uint32_t op) {
    uint32_t base = Sp ? c.r_[13] : (c.r_[15] & ~3u);
    c.r_[(op >> 8) & 7] = base + (op & 0xFF) * 4;
  }

  // ADD SP, #+-imm7*4.
  static void adjustSp(C& c, uint32_t op) {
    uint32_t off = (op & 0x7F) * 4;
    c.r_[13] = (op & 0x80) ? c.r_[13] - off : c.r_[13] + off;
  }

  // PUSH {rlist[, LR]} and POP {rlist[, PC]}; POP into PC stays in Thumb.
  template <bool L, bool R>
  static void pushPop(C& c, uint32_t op) {
    uint32_t list = op & 0xFF;
    if constexpr (R) list |= L ? 0x8000u : 0x4000u;
    unsigned n = registerCount(list);
    if (list == 0) {
      list = 0x8000;
      n = 16;
    }
    uint32_t sp = c.r_[13];
    if constexpr (L) {
      A::template transferList<true, false, true>(c, 13, list, sp, sp + 4 * n);
    } else {
      A::template transferList<false, false, true>(c, 13, list, sp - 4 * n,
                                                   sp - 4 * n);
    }
  }

  // LDMIA, STMIA Rb!.
  template <bool L>
  static void multiple(C& c, uint32_t op) {
    unsigned rb = (op >> 8) & 7;
    uint32_t list = op & 0xFF;
    unsigned n = registerCount(list);
    if (list == 0) {
      list = 0x8000;
      n = 16;
    }
    uint32_t base = c.r_[rb];
    A::template transferList<L, false, true>(c, rb, list, base, base + 4 * n);
  }

  // B<cond> with an 8-bit halfword offset.
  template <unsigned Cond>
  static void branchCond(C& c, uint32_t op) {
    if (!conditionPasses(Cond, c.cpsr_)) return;
    int32_t off = static_cast<int8_t>(op & 0xFF) * 2;
    c.branchTo(c.r_[15] + static_cast<uint32_t>(off));
  }

  static void softwareInterrupt(C& c, uint32_t) {
    c.enterException(Exception::Swi, c.curPc_ + 2, c.curPc_);
  }

  // B with an 11-bit halfword offset.
  static void branch(C& c, uint32_t op) {
    int32_t off = static_cast<int32_t>(op << 21) >> 20;
    c.branchTo(c.r_[15] + static_cast<uint32_t>(off));
  }

  // First half of BL: the high part of the offset goes into LR.
  static void branchLinkHigh(C& c, uint32_t op) {
    int32_t off = static_cast<int32_t>(op << 21) >> 9;
    c.r_[14] = c.r_[15] + static_cast<uint32_t>(off);
  }

  // Second half of BL: jumps to LR + offset and links the next instruction.
  static void branchLinkLow(C& c, uint32_t op) {
    uint32_t target = c.r_[14] + (op & 0x7FF) * 2;
    c.r_[14] = (c.curPc_ + 2) | 1;
    c.branchTo(target, C::Flow::Call);
  }

  // The handler for table index `key` = opcode bits [15:6].
  template <uint32_t Key>
  static constexpr Handler pick() {
    constexpr uint32_t top = Key >> 5;       // bits 15-11
    constexpr uint32_t b10 = (Key >> 4) & 1, b9 = (Key >> 3) & 1;
    if constexpr (top <= 2) {
      return &shiftImm<top>;
    } else if constexpr (top == 3) {
      return &addSub<b10 != 0, b9 != 0>;
    } else if constexpr (top >= 4 && top <= 7) {
      return &immediate<top & 3>;
    } else if constexpr (top == 8) {
      if constexpr (b10 == 0) {
        return &alu<Key & 15>;
      } else {
        return &highReg<(Key >> 2) & 3>;
      }
    } else if constexpr (top == 9) {
      return &loadPcRelative;
    } else if constexpr (top == 10 || top == 11) {
      constexpr bool l = top & 1;
      if constexpr (b9 == 0) {
        return &transferReg<l, b10 != 0>;
      } else {
        return &transferSigned<(l ? 2 : 0) | b10>;
      }
    } else if constexpr (top >= 12 && top <= 15) {
      constexpr bool byte = top & 2, l = top & 1;
      return &transferImm<l, byte ? 1 : 4>;
    } else if constexpr (top == 16 || top == 17) {
      return &transferImm<(top & 1) != 0, 2>;
    } else if constexpr (top == 18 || top == 19) {
      return &transferSp<(top & 1) != 0>;
    } else if constexpr (top == 20 || top == 21) {
      return &loadAddress<(top & 1) != 0>;
    } else if constexpr (top == 22 || top == 23) {
      constexpr uint32_t sub = (Key >> 2) & 15;  // bits 11-8
      if constexpr (sub == 0) {
        return &adjustSp;
      } else if constexpr ((sub & 6) == 4) {
        return &pushPop<(sub & 8) != 0, (sub & 1) != 0>;
      } else {
        return &undefined;
      }
    } else if constexpr (top == 24 || top == 25) {
      return &multiple<(top & 1) != 0>;
    } else if constexpr (top == 26 || top == 27) {
      constexpr uint32_t cond = (Key >> 2) & 15;
      if constexpr (cond == 15) {
        return &softwareInterrupt;
      } else if constexpr (cond == 14) {
        return &undefined;
      } else {
        return &branchCond<cond>;
      }
    } else if constexpr (top == 28) {
      return &branch;
    } else if constexpr (top == 30) {
      return &branchLinkHigh;
    } else if constexpr (top == 31) {
      return &branchLinkLow;
    } else {
      // BLX's second half belongs to ARMv5.
      return &undefined;
    }
  }

  static constexpr std::array<Handler, 1024> kTable =
      decodeTable<ThumbOps>(std::make_index_sequence<1024>{});
};

}  // namespace sim::cpu
