// ARM-state instruction handlers and their decode table. The table is
// indexed by opcode bits [27:20] and [7:4]; every fixed field that selects
// behaviour is a template parameter, so each handler is straight-line code.
// While a handler runs, r15 reads as the instruction's address + 8.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <utility>

#include "sim/cpu/alu.h"
#include "sim/cpu/decode_table.h"

namespace sim::cpu {

template <class B> class Core;

template <class B>
struct ArmOps {
  using C = Core<B>;
  using Handler = void (*)(C&, uint32_t);

  static uint32_t carryIn(const C& c) { return (c.cpsr_ >> 29) & 1; }

  static void setNz(C& c, uint32_t r) {
    c.cpsr_ = (c.cpsr_ & 0x3FFFFFFF) | (r & 0x80000000u) |
              (static_cast<uint32_t>(r == 0) << 30);
  }
  static void setNzc(C& c, uint32_t r, uint32_t carry) {
    c.cpsr_ = (c.cpsr_ & 0x1FFFFFFF) | (r & 0x80000000u) |
              (static_cast<uint32_t>(r == 0) << 30) | (carry << 29);
  }
  static void setNzcv(C& c, const Sum& s) {
    c.cpsr_ = (c.cpsr_ & 0x0FFFFFFF) | nzcv(s.value, s.carry, s.overflow);
  }

  static void undefined(C& c, uint32_t) { c.undefined(); }

  // Data processing: AND EOR SUB RSB ADD ADC SBC RSC TST TEQ CMP CMN ORR
  // MOV BIC MVN with an immediate, an immediate shift or a register shift.
  template <unsigned Opc, bool S, bool Imm, unsigned Sh, bool RegShift>
  static void dataProcessing(C& c, uint32_t op) {
    unsigned rn = (op >> 16) & 15, rd = (op >> 12) & 15;
    uint32_t carry = carryIn(c);
    uint32_t b, a;
    if constexpr (Imm) {
      unsigned rot = (op >> 7) & 30;
      b = std::rotr(op & 0xFFu, static_cast<int>(rot));
      if (rot != 0) carry = b >> 31;
      a = c.r_[rn];
    } else if constexpr (!RegShift) {
      Shifted s = shiftByImm(Sh, c.r_[op & 15], (op >> 7) & 31, carry);
      b = s.value;
      carry = s.carry;
      a = c.r_[rn];
    } else {
      // The shift amount is read in an extra internal cycle, by which time
      // r15 has moved on by one more instruction.
      c.clock_ += 1;
      unsigned rm = op & 15, rs = (op >> 8) & 15;
      uint32_t vm = c.r_[rm] + (rm == 15 ? 4 : 0);
      uint32_t vs = c.r_[rs] + (rs == 15 ? 4 : 0);
      Shifted s = shiftByReg(Sh, vm, vs & 0xFF, carry);
      b = s.value;
      carry = s.carry;
      a = c.r_[rn] + (rn == 15 ? 4 : 0);
    }
    uint32_t r = 0;
    constexpr bool kLogical = Opc == 0 || Opc == 1 || (Opc >= 8 && Opc <= 9) ||
                              Opc >= 12;
    constexpr bool kTest = Opc >= 8 && Opc <= 11;
    Sum sum{};
    switch (Opc) {
      case 0x0: r = a & b; break;
      case 0x1: r = a ^ b; break;
      case 0x2: sum = addWithCarry(a, ~b, 1); break;
      case 0x3: sum = addWithCarry(b, ~a, 1); break;
      case 0x4: sum = addWithCarry(a, b, 0); break;
      case 0x5: sum = addWithCarry(a, b, carryIn(c)); break;
      case 0x6: sum = addWithCarry(a, ~b, carryIn(c)); break;
      case 0x7: sum = addWithCarry(b, ~a, carryIn(c)); break;
      case 0x8: r = a & b; break;
      case 0x9: r = a ^ b; break;
      case 0xA: sum = addWithCarry(a, ~b, 1); break;
      case 0xB: sum = addWithCarry(a, b, 0); break;
      case 0xC: r = a | b; break;
      case 0xD: r = b; break;
      case 0xE: r = a & ~b; break;
      default: r = ~b; break;
    }
    if constexpr (!kLogical) r = sum.value;
    if constexpr (!kTest) {
      if (rd == 15) {
        if constexpr (S) c.restoreCpsrFromSpsr();
        c.branchTo(r, S ? C::Flow::ExceptionReturn : C::Flow::Jump);
        return;
      }
      c.r_[rd] = r;
    }
    if constexpr (S || kTest) {
      if constexpr (kLogical) {
        setNzc(c, r, carry);
      } else {
        setNzcv(c, sum);
      }
    }
  }

  // MUL, MLA.
  template <bool Acc, bool S>
  static void multiply(C& c, uint32_t op) {
    unsigned rd = (op >> 16) & 15, rn = (op >> 12) & 15, rs = (op >> 8) & 15;
    uint32_t m = c.r_[rs];
    uint32_t r = c.r_[op & 15] * m;
    if constexpr (Acc) r += c.r_[rn];
    c.clock_ += multiplyCycles(m, true) + (Acc ? 1 : 0);
    c.r_[rd] = r;
    // The ARM7TDMI leaves a meaningless C; we keep it, V is untouched.
    if constexpr (S) setNz(c, r);
  }

  // UMULL, UMLAL, SMULL, SMLAL.
  template <bool Signed, bool Acc, bool S>
  static void multiplyLong(C& c, uint32_t op) {
    unsigned hi = (op >> 16) & 15, lo = (op >> 12) & 15, rs = (op >> 8) & 15;
    uint32_t m = c.r_[rs];
    uint64_t r;
    if constexpr (Signed) {
      r = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(c.r_[op & 15])) *
                                static_cast<int32_t>(m));
    } else {
      r = uint64_t{c.r_[op & 15]} * m;
    }
    if constexpr (Acc) r += (uint64_t{c.r_[hi]} << 32) | c.r_[lo];
    c.clock_ += multiplyCycles(m, Signed) + (Acc ? 2 : 1);
    c.r_[lo] = static_cast<uint32_t>(r);
    c.r_[hi] = static_cast<uint32_t>(r >> 32);
    if constexpr (S) {
      c.cpsr_ = (c.cpsr_ & 0x3FFFFFFF) |
                (static_cast<uint32_t>(r >> 32) & 0x80000000u) |
                (static_cast<uint32_t>(r == 0) << 30);
    }
  }

  // SWP, SWPB: a locked read then write, both non-sequential.
  template <bool Byte>
  static void swap(C& c, uint32_t op) {
    unsigned rn = (op >> 16) & 15, rd = (op >> 12) & 15, rm = op & 15;
    uint32_t addr = c.r_[rn];
    uint32_t v = c.load(addr, Byte ? 1 : 4, false);
    if (c.faulted()) {
      c.dataAbort();
      return;
    }
    c.store(addr, Byte ? 1 : 4, Byte ? (c.r_[rm] & 0xFF) : c.r_[rm], false);
    if (c.faulted()) {
      c.dataAbort();
      return;
    }
    c.clock_ += 1;
    c.r_[rd] = Byte ? v : std::rotr(v, static_cast<int>((addr & 3) * 8));
  }

  // LDR, STR, LDRB, STRB (and the T forms, which the bus cannot tell apart).
  template <bool Reg, bool P, bool U, bool Byte, bool W, bool L, unsigned Sh>
  static void singleTransfer(C& c, uint32_t op) {
    unsigned rn = (op >> 16) & 15, rd = (op >> 12) & 15;
    uint32_t off;
    if constexpr (Reg) {
      off = shiftByImm(Sh, c.r_[op & 15], (op >> 7) & 31, carryIn(c)).value;
    } else {
      off = op & 0xFFF;
    }
    uint32_t base = c.r_[rn];
    uint32_t moved = U ? base + off : base - off;
    uint32_t addr = P ? moved : base;
    constexpr bool kWriteBack = W || !P;
    if constexpr (L) {
      uint32_t v = c.load(addr, Byte ? 1 : 4, false);
      bool fault = c.faulted();
      if (kWriteBack) c.r_[rn] = moved;
      if (fault) {
        c.dataAbort();
        return;
      }
      if constexpr (!Byte) v = std::rotr(v, static_cast<int>((addr & 3) * 8));
      c.clock_ += 1;
      // ARMv4 loads into r15 do not change state; bits [1:0] are dropped.
      if (rd == 15) {
        c.branchTo(v);
      } else {
        c.r_[rd] = v;
      }
    } else {
      uint32_t v = c.r_[rd] + (rd == 15 ? 4 : 0);
      c.store(addr, Byte ? 1 : 4, Byte ? (v & 0xFF) : v, false);
      c.seq_ = false;
      if (kWriteBack) c.r_[rn] = moved;
      if (c.faulted()) c.dataAbort();
    }
  }

  // LDRH, STRH, LDRSB, LDRSH.
  template <bool P, bool U, bool Imm, bool W, bool L, unsigned Sh>
  static void halfTransfer(C& c, uint32_t op) {
    unsigned rn = (op >> 16) & 15, rd = (op >> 12) & 15;
    uint32_t off = Imm ? (((op >> 4) & 0xF0) | (op & 0xF)) : c.r_[op & 15];
    uint32_t base = c.r_[rn];
    uint32_t moved = U ? base + off : base - off;
    uint32_t addr = P ? moved : base;
    constexpr bool kWriteBack = W || !P;
    if constexpr (L) {
      uint32_t v;
      if constexpr (Sh == 1) {
        // A misaligned halfword comes back rotated, as on the ARM7TDMI.
        v = c.load(addr, 2, false);
        if (addr & 1) v = std::rotr(v, 8);
      } else if constexpr (Sh == 2) {
        v = static_cast<uint32_t>(static_cast<int8_t>(c.load(addr, 1, false)));
      } else if ((addr & 1) != 0) {
        // A misaligned LDRSH sign-extends the addressed byte.
        v = static_cast<uint32_t>(static_cast<int8_t>(c.load(addr, 1, false)));
      } else {
        v = static_cast<uint32_t>(static_cast<int16_t>(c.load(addr, 2, false)));
      }
      bool fault = c.faulted();
      if (kWriteBack) c.r_[rn] = moved;
      if (fault) {
        c.dataAbort();
        return;
      }
      c.clock_ += 1;
      if (rd == 15) {
        c.branchTo(v);
      } else {
        c.r_[rd] = v;
      }
    } else {
      uint32_t v = c.r_[rd] + (rd == 15 ? 4 : 0);
      c.store(addr, 2, v & 0xFFFF, false);
      c.seq_ = false;
      if (kWriteBack) c.r_[rn] = moved;
      if (c.faulted()) c.dataAbort();
    }
  }

  // LDM and STM in all four addressing modes, with the S-bit forms.
  template <bool P, bool U, bool S, bool W, bool L>
  static void blockTransfer(C& c, uint32_t op) {
    unsigned rn = (op >> 16) & 15;
    uint32_t list = op & 0xFFFF;
    uint32_t base = c.r_[rn];
    unsigned n = registerCount(list);
    // An empty list moves r15 alone while the base moves as if all sixteen
    // registers went: the ARM7TDMI's own behaviour.
    if (list == 0) {
      list = 0x8000;
      n = 16;
    }
    uint32_t start, after;
    if constexpr (U) {
      start = P ? base + 4 : base;
      after = base + 4 * n;
    } else {
      start = P ? base - 4 * n : base - 4 * n + 4;
      after = base - 4 * n;
    }
    transferList<L, S, W>(c, rn, list, start, after);
  }

  // The register list walk shared with Thumb PUSH, POP, LDMIA and STMIA.
  template <bool L, bool S, bool W>
  static void transferList(C& c, unsigned rn, uint32_t list, uint32_t addr,
                           uint32_t after) {
    bool seq = false;
    if constexpr (L) {
      // The base is written back after the first transfer, so a loaded base
      // wins.
      if constexpr (W) c.r_[rn] = after;
      bool userBank = S && !(list & 0x8000);
      uint32_t pcValue = 0;
      bool fault = false;
      for (uint32_t m = list; m != 0; m &= m - 1) {
        unsigned i = static_cast<unsigned>(std::countr_zero(m));
        uint32_t v = c.load(addr, 4, seq);
        seq = true;
        addr += 4;
        if (c.faulted()) {
          fault = true;
          break;
        }
        if (i == 15) {
          pcValue = v;
        } else if (userBank) {
          c.setUserReg(i, v);
        } else {
          c.r_[i] = v;
        }
      }
      if (fault) {
        c.dataAbort();
        return;
      }
      c.clock_ += 1;
      if (list & 0x8000) {
        if constexpr (S) c.restoreCpsrFromSpsr();
        c.branchTo(pcValue, S ? C::Flow::ExceptionReturn : C::Flow::Jump);
      }
    } else {
      uint32_t lowest = list & (0u - list);
      bool fault = false;
      for (uint32_t m = list; m != 0; m &= m - 1) {
        unsigned i = static_cast<unsigned>(std::countr_zero(m));
        uint32_t v;
        if (i == 15) {
          // r15 goes out one instruction further on than it reads.
          v = c.r_[15] + (c.thumb_ ? 2 : 4);
        } else if constexpr (S) {
          v = c.userReg(i);
        } else {
          v = c.r_[i];
        }
        // The base goes out as written back unless it is the first one.
        if (W && i == rn && (1u << i) != lowest) v = after;
        c.store(addr, 4, v, seq);
        seq = true;
        addr += 4;
        if (c.faulted()) fault = true;
      }
      if constexpr (W) c.r_[rn] = after;
      c.seq_ = false;
      if (fault) c.dataAbort();
    }
  }

  // B, BL.
  template <bool Link>
  static void branch(C& c, uint32_t op) {
    int32_t off = static_cast<int32_t>(op << 8) >> 6;
    uint32_t target = c.r_[15] + static_cast<uint32_t>(off);
    if constexpr (Link) c.r_[14] = c.curPc_ + 4;
    c.branchTo(target, Link ? C::Flow::Call : C::Flow::Jump);
  }

  // BX: bit 0 of the target selects Thumb.
  static void branchExchange(C& c, uint32_t op) {
    uint32_t target = c.r_[op & 15];
    if (target & 1) {
      c.cpsr_ |= kThumbBit;
      c.thumb_ = true;
    }
    c.branchTo(target);
  }

  // MRS.
  template <bool Spsr>
  static void moveFromPsr(C& c, uint32_t op) {
    c.r_[(op >> 12) & 15] = Spsr ? c.spsr() : c.cpsr_;
  }

  // MSR with field mask; User mode may write the flags only, and the T bit
  // is never changed this way.
  template <bool Spsr, bool Imm>
  static void moveToPsr(C& c, uint32_t op) {
    uint32_t v;
    if constexpr (Imm) {
      v = std::rotr(op & 0xFFu, static_cast<int>((op >> 7) & 30));
    } else {
      v = c.r_[op & 15];
    }
    uint32_t mask = 0;
    if (op & (1u << 16)) mask |= 0x000000FF;
    if (op & (1u << 19)) mask |= 0xFF000000;
    mask &= kPsrImplemented;
    if constexpr (Spsr) {
      unsigned b = C::bankOf(c.mode());
      if (b != 0) c.bankSpsr_[b] = (c.bankSpsr_[b] & ~mask) | (v & mask);
    } else {
      if (c.mode() == kUser) mask &= 0xFF000000;
      mask &= ~kThumbBit;
      c.writeCpsr((c.cpsr_ & ~mask) | (v & mask));
    }
  }

  static void softwareInterrupt(C& c, uint32_t) {
    c.enterException(Exception::Swi, c.curPc_ + 4, c.curPc_);
  }

  // The handler for table index `key` = opcode bits [27:20]:[7:4].
  template <uint32_t Key>
  static constexpr Handler pick() {
    constexpr uint32_t hi = Key >> 4, lo = Key & 15;
    constexpr bool p = hi & 0x10, u = hi & 0x08, b22 = hi & 0x04,
                   w = hi & 0x02, l = hi & 0x01;
    if constexpr ((hi & 0xE0) == 0x00) {
      if constexpr (lo == 0x9) {
        if constexpr ((hi & 0xFC) == 0x00) {
          return &multiply<w, l>;
        } else if constexpr ((hi & 0xF8) == 0x08) {
          return &multiplyLong<b22, w, l>;
        } else if constexpr ((hi & 0xFB) == 0x10) {
          return &swap<b22>;
        } else {
          return &undefined;
        }
      } else if constexpr ((lo & 9) == 9) {
        constexpr unsigned sh = (lo >> 1) & 3;
        // STRD and LDRD encodings arrived with ARMv5TE.
        if constexpr (!l && sh != 1) {
          return &undefined;
        } else {
          return &halfTransfer<p, u, b22, w, l, sh>;
        }
      } else if constexpr ((hi & 0x19) == 0x10) {
        if constexpr (lo == 0 && (hi & 3) == 0) {
          return &moveFromPsr<b22>;
        } else if constexpr (lo == 0 && (hi & 3) == 2) {
          return &moveToPsr<b22, false>;
        } else if constexpr (hi == 0x12 && lo == 1) {
          return &branchExchange;
        } else {
          return &undefined;
        }
      } else {
        return &dataProcessing<(hi >> 1) & 15, (hi & 1) != 0, false,
                               (lo >> 1) & 3, (lo & 1) != 0>;
      }
    } else if constexpr ((hi & 0xE0) == 0x20) {
      if constexpr ((hi & 0x19) == 0x10) {
        if constexpr ((hi & 3) == 2) {
          return &moveToPsr<b22, true>;
        } else {
          return &undefined;
        }
      } else {
        return &dataProcessing<(hi >> 1) & 15, (hi & 1) != 0, true, 0, false>;
      }
    } else if constexpr ((hi & 0xE0) == 0x40) {
      return &singleTransfer<false, p, u, b22, w, l, 0>;
    } else if constexpr ((hi & 0xE0) == 0x60) {
      if constexpr (lo & 1) {
        return &undefined;
      } else {
        return &singleTransfer<true, p, u, b22, w, l, (lo >> 1) & 3>;
      }
    } else if constexpr ((hi & 0xE0) == 0x80) {
      return &blockTransfer<p, u, b22, w, l>;
    } else if constexpr ((hi & 0xE0) == 0xA0) {
      return &branch<(hi & 0x10) != 0>;
    } else if constexpr ((hi & 0xF0) == 0xF0) {
      return &softwareInterrupt;
    } else {
      // Coprocessor space: the LPC2103 has no coprocessor to answer.
      return &undefined;
    }
  }

  static constexpr std::array<Handler, 4096> kTable =
      decodeTable<ArmOps>(std::make_index_sequence<4096>{});
};

}  // namespace sim::cpu
