// Runs seeded random ARM and Thumb instruction streams on the core and on
// Unicorn's ARMv4T model (TI925T) one instruction at a time, comparing the
// registers, the PSRs and the data memory after every step.
//
// CPU_DIFF_STEPS=<n> in the environment sets the steps per stream for a
// longer run; CPU_DIFF_SEED=<n> picks another seed.
#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "sim/cpu/flat_core.h"

namespace sim::cpu {
namespace {

constexpr uint32_t kMemSize = 0x400000;
constexpr uint32_t kCodeBase = 0x100000, kCodeEnd = 0x300000;
constexpr uint32_t kDataLo = 0x20000, kDataHi = 0x40000;

using Core32 = Core<FlatBus>;

struct Insn {
  uint32_t op = 0;
  uint32_t second = 0;  // a Thumb BL suffix run with `op` as one step
  bool pair = false;
  const char* cls = "";
  unsigned nfix = 0;
  std::array<std::pair<unsigned, uint32_t>, 4> fix{};
  void set(unsigned reg, uint32_t v) { fix[nfix++] = {reg, v}; }
};

class Rng {
 public:
  explicit Rng(uint64_t seed) : g_(seed) {}
  uint32_t u32() { return static_cast<uint32_t>(g_()); }
  uint32_t below(uint32_t n) { return u32() % n; }
  bool chance(unsigned percent) { return below(100) < percent; }
  unsigned reg() { return below(16); }
  unsigned lowReg() { return below(8); }
  // A register other than r15.
  unsigned gpr() { return below(15); }
  uint32_t value() {
    static constexpr uint32_t kEdge[] = {0, 1, 2, 31, 32, 33, 0x7F, 0x80,
                                         0xFF, 0x100, 0x7FFFFFFF, 0x80000000,
                                         0xFFFFFFFF, 0xFFFFFFFE, 0x0000FFFF};
    switch (below(4)) {
      case 0: return below(256);
      case 1: return kEdge[below(sizeof kEdge / sizeof kEdge[0])];
      case 2: return dataAddr();
      default: return u32();
    }
  }
  uint32_t dataAddr() { return 0x28000 + below(0x10000); }
  uint32_t cond() { return chance(70) ? 0xE : below(15); }  // never NV

 private:
  std::mt19937_64 g_;
};

// Distinct registers, none r15.
void distinct(Rng& rng, unsigned* out, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    bool again;
    do {
      out[i] = rng.gpr();
      again = false;
      for (unsigned j = 0; j < i; ++j) again |= out[j] == out[i];
    } while (again);
  }
}

// Unicorn rejects a non-zero Rd in TST/TEQ/CMP/CMN and a non-zero Rn in
// MOV/MVN, fields the ARM7TDMI ignores.
uint32_t clearSbz(uint32_t op) {
  unsigned opc = (op >> 21) & 15;
  if (opc >= 8 && opc <= 11) op &= ~(15u << 12);
  if (opc == 13 || opc == 15) op &= ~(15u << 16);
  return op;
}

// Unicorn treats only SUBS and MOVS into r15 as an exception return; on
// the ARM7TDMI every data-processing op with S does so.
bool excReturnOk(unsigned opc, bool priv) {
  return priv && (opc == 2 || opc == 13);
}

// One random ARM instruction, constrained away from the encodings the
// ARMv4T leaves unpredictable and from those Unicorn handles differently
// (see docs/cpu.md).
Insn armInsn(Rng& rng, unsigned mode) {
  Insn in;
  uint32_t c = rng.cond() << 28;
  bool priv = mode != kUser && mode != kSystem;
  switch (rng.below(15)) {
    case 0:
    case 1: {  // data processing, immediate
      unsigned opc = rng.below(16), s = rng.below(2);
      if (opc >= 8 && opc <= 11) s = 1;
      unsigned rd = rng.reg();
      if (rd == 15 && (opc >= 8 && opc <= 11)) rd = 0;
      if (rd == 15 && s && !excReturnOk(opc, priv)) s = 0;
      in.op = c | (1u << 25) | (opc << 21) | (s << 20) | (rng.reg() << 16) |
              (rd << 12) | rng.below(4096);
      in.op = clearSbz(in.op);
      in.cls = rd == 15 ? "dp-pc" : "dp-imm";
      break;
    }
    case 2:
    case 3: {  // data processing, immediate shift
      unsigned opc = rng.below(16), s = rng.below(2);
      if (opc >= 8 && opc <= 11) s = 1;
      unsigned rd = rng.below(10) == 0 ? 15 : rng.gpr();
      if (rd == 15 && (opc >= 8 && opc <= 11)) rd = 0;
      if (rd == 15 && s && !excReturnOk(opc, priv)) s = 0;
      in.op = c | (opc << 21) | (s << 20) | (rng.reg() << 16) | (rd << 12) |
              (rng.below(32) << 7) | (rng.below(4) << 5) | rng.reg();
      in.op = clearSbz(in.op);
      in.cls = rd == 15 ? "dp-pc" : "dp-shift-imm";
      break;
    }
    case 4: {  // data processing, register shift (no r15 anywhere)
      unsigned opc = rng.below(16), s = rng.below(2);
      if (opc >= 8 && opc <= 11) s = 1;
      unsigned rs = rng.gpr();
      in.op = c | (opc << 21) | (s << 20) | (rng.gpr() << 16) |
              (rng.gpr() << 12) | (rs << 8) | (rng.below(4) << 5) | (1u << 4) |
              rng.gpr();
      in.op = clearSbz(in.op);
      static constexpr uint32_t kAmounts[] = {0, 1, 31, 32, 33, 64, 255, 256 + 4};
      if (rng.chance(60)) in.set(rs, kAmounts[rng.below(8)] | (rng.chance(30) ? rng.u32() & ~0xFFu : 0));
      in.cls = "dp-shift-reg";
      break;
    }
    case 5: {  // MUL, MLA
      unsigned r[4];
      distinct(rng, r, 4);
      unsigned a = rng.below(2), s = rng.below(2);
      // Unicorn rejects MUL with a non-zero Rn field, which the core ignores.
      in.op = c | (a << 21) | (s << 20) | (r[0] << 16) | ((a ? r[1] : 0) << 12) |
              (r[2] << 8) | 0x90 | r[3];
      in.cls = "mul";
      break;
    }
    case 6: {  // UMULL, UMLAL, SMULL, SMLAL
      unsigned r[4];
      distinct(rng, r, 4);
      in.op = c | (1u << 23) | (rng.below(8) << 20) | (r[0] << 16) |
              (r[1] << 12) | (r[2] << 8) | 0x90 | r[3];
      in.cls = "mull";
      break;
    }
    case 7: {  // SWP, SWPB
      unsigned r[3];
      distinct(rng, r, 3);
      unsigned b = rng.below(2);
      in.op = c | (1u << 24) | (b << 22) | (r[0] << 16) | (r[1] << 12) |
              0x90 | r[2];
      in.set(r[0], rng.dataAddr() & (b ? ~0u : ~3u));
      in.cls = "swp";
      break;
    }
    case 8:
    case 9: {  // LDR/STR immediate or register offset
      bool reg = rng.below(2), p = rng.below(2), w = rng.below(2),
           l = rng.below(2), b = rng.below(2);
      unsigned rn = rng.gpr(), rd = rng.gpr(), rm = rng.gpr();
      if ((w || !p) && rd == rn) rd = (rn + 1) % 15;
      if (l && !b && rng.chance(15)) rd = 15;
      if (rm == rn || rm == rd) rm = (std::max(rn, rd) + 1) % 15;
      if (rm == rn || rm == rd) rm = (std::max(rn, rd) + 2) % 15;
      bool pcBase = l && b && !reg && p && !w && rng.chance(15);
      in.op = c | (1u << 26) | (reg << 25) | (p << 24) | (rng.below(2) << 23) |
              (b << 22) | (w << 21) | (l << 20) | ((pcBase ? 15 : rn) << 16) |
              (rd << 12);
      // Unicorn reads words from misaligned addresses where the ARM7TDMI
      // rotates an aligned word: word transfers stay aligned here and the
      // rotation is checked by the unit tests.
      uint32_t align = b ? ~0u : ~3u;
      if (reg) {
        // Small shifts of small offsets keep inside the data window.
        unsigned type = rng.below(3);
        in.op |= (rng.below(3) << 7) | (type << 5) | rm;
        in.set(rm, (rng.below(4) == 0 ? rng.u32() & 0x3F0 : rng.below(64)) & (b ? ~0u : ~15u));
      } else {
        in.op |= rng.below(4096) & align;
      }
      // Unicorn stores words to misaligned addresses; the ARM7TDMI's memory
      // ignores address bits [1:0] of a word store.
      if (!pcBase) in.set(rn, rng.dataAddr() & align);
      in.cls = l ? (rd == 15 ? "ldr-pc" : "ldr") : "str";
      break;
    }
    case 10: {  // halfword and signed transfers, aligned
      bool imm = rng.below(2), p = rng.below(2), w = p ? rng.below(2) : 0,
           l = rng.below(2);
      unsigned sh = l ? 1 + rng.below(3) : 1;
      unsigned rn = rng.gpr(), rd = rng.gpr(), rm = rng.gpr();
      if ((w || !p) && rd == rn) rd = (rn + 1) % 15;
      if (rm == rn || rm == rd) rm = (std::max(rn, rd) + 1) % 15;
      if (rm == rn || rm == rd) rm = (std::max(rn, rd) + 2) % 15;
      uint32_t off = rng.below(256) & (sh == 2 ? 0xFF : 0xFE);
      in.op = c | (p << 24) | (rng.below(2) << 23) | (imm << 22) | (w << 21) |
              (l << 20) | (rn << 16) | (rd << 12) | (1u << 7) | (sh << 5) |
              (1u << 4);
      if (imm) {
        in.op |= ((off & 0xF0) << 4) | (off & 0xF);
      } else {
        in.op |= rm;
        in.set(rm, off);
      }
      in.set(rn, rng.dataAddr() & (sh == 2 ? ~0u : ~1u));
      in.cls = "ldrh-strh";
      break;
    }
    case 11: {  // LDM, STM
      bool l = rng.below(2), w = rng.below(2);
      unsigned rn = rng.gpr();
      uint32_t list = rng.u32() & 0xFFFF;
      if (!l) list &= 0x7FFF;  // STM of r15 checked by the unit tests
      if (w) list &= ~(1u << rn);
      if (list == 0) list = 1u << ((rn + 1) % 15);
      bool s = priv && rng.chance(20);
      if (s && (list & 0x8000) == 0) w = false;
      if (s && !l) w = false;
      if (l && (list & 0x8000) && !priv) s = false;
      in.op = c | (4u << 25) | (rng.below(4) << 23) | (s << 22) | (w << 21) |
              (l << 20) | (rn << 16) | list;
      in.set(rn, rng.dataAddr() & ~3u);
      in.cls = l ? ((list & 0x8000) ? "ldm-pc" : "ldm") : "stm";
      if (s) in.cls = l ? "ldm-s" : "stm-s";
      break;
    }
    case 12: {  // B, BL
      in.op = c | (5u << 25) | (rng.below(2) << 24) | (rng.u32() & 0xFFFFFF);
      in.cls = "b";
      break;
    }
    case 13: {  // BX
      unsigned rm = rng.gpr();
      in.op = c | 0x012FFF10 | rm;
      uint32_t t = rng.u32();
      in.set(rm, (t & 1) ? t : (t & ~3u));
      in.cls = "bx";
      break;
    }
    default: {  // MRS, MSR
      unsigned kind = rng.below(3);
      bool r = priv && rng.chance(40);
      if (kind == 0) {
        in.op = c | 0x010F0000 | (r << 22) | (rng.gpr() << 12);
        in.cls = "mrs";
      } else {
        // The control field gets a valid mode and the current T bit only.
        static constexpr uint32_t kModes[] = {kUser, kFiq, kIrq, kSupervisor,
                                              kAbort, kUndefined, kSystem};
        uint32_t ctrl = kModes[rng.below(7)] | (rng.below(4) << 6);
        uint32_t fields = rng.below(2) ? 9 : 8;
        uint32_t v = (rng.u32() & 0xF0000000) | ctrl;
        if (kind == 1) {
          unsigned rm = rng.gpr();
          in.op = c | 0x0120F000 | (r << 22) | (fields << 16) | rm;
          in.set(rm, v);
        } else {
          uint32_t imm = fields == 9 ? ctrl : (v >> 28);
          uint32_t rot = fields == 9 ? 0 : 2;  // ror #4 puts the nibble on top
          in.op = c | 0x0320F000 | (r << 22) | (fields << 16) | (rot << 8) | imm;
        }
        in.cls = r ? "msr-spsr" : "msr-cpsr";
      }
      break;
    }
  }
  return in;
}

// One random Thumb instruction, with the same constraints.
Insn thumbInsn(Rng& rng) {
  Insn in;
  switch (rng.below(17)) {
    case 0:
      in.op = (rng.below(3) << 11) | (rng.below(32) << 6) | (rng.lowReg() << 3) | rng.lowReg();
      in.cls = "t-shift";
      break;
    case 1:
      in.op = 0x1800 | (rng.below(4) << 9) | (rng.below(8) << 6) | (rng.lowReg() << 3) | rng.lowReg();
      in.cls = "t-addsub";
      break;
    case 2:
      in.op = 0x2000 | (rng.below(4) << 11) | (rng.lowReg() << 8) | rng.below(256);
      in.cls = "t-imm";
      break;
    case 3:
    case 4: {
      unsigned rs = rng.lowReg();
      in.op = 0x4000 | (rng.below(16) << 6) | (rs << 3) | rng.lowReg();
      static constexpr uint32_t kAmounts[] = {0, 1, 31, 32, 33, 255, 256};
      if (rng.chance(40)) in.set(rs, kAmounts[rng.below(7)]);
      in.cls = "t-alu";
      break;
    }
    case 5: {  // high registers: ADD, CMP, MOV (BX below)
      unsigned op = rng.below(3), h1 = rng.below(2), h2 = rng.below(2);
      unsigned rd = rng.lowReg(), rs = rng.lowReg();
      if (h1 && rd == 7 && op != 1 && rng.chance(50)) rd = 7;  // PC
      in.op = 0x4400 | (op << 8) | (h1 << 7) | (h2 << 6) | (rs << 3) | rd;
      in.cls = (h1 && rd == 7 && op != 1) ? "t-hi-pc" : "t-hi";
      break;
    }
    case 6: {
      unsigned rs = rng.below(15);
      in.op = 0x4700 | (rs << 3);
      uint32_t t = rng.u32();
      in.set(rs, (t & 1) ? t : (t & ~3u));
      in.cls = "t-bx";
      break;
    }
    case 7:
      in.op = 0x4800 | (rng.lowReg() << 8) | rng.below(256);
      in.cls = "t-ldr-pc";
      break;
    case 8: {  // register offset, word/byte/halfword/signed
      unsigned rb = rng.lowReg(), ro = (rb + 1 + rng.below(7)) % 8;
      unsigned kind = rng.below(8);
      in.op = 0x5000 | (kind << 9) | (ro << 6) | (rb << 3) | rng.lowReg();
      bool word = kind == 0 || kind == 4;
      bool half = kind == 1 || kind == 5 || kind == 7;
      in.set(rb, rng.dataAddr() & (word ? ~3u : half ? ~1u : ~0u));
      in.set(ro, rng.below(128) & (word ? ~3u : half ? ~1u : ~0u));
      in.cls = "t-ldst-reg";
      break;
    }
    case 9: {  // immediate offset
      unsigned rb = rng.lowReg();
      unsigned kind = rng.below(6);  // word, byte, halfword; store/load
      static constexpr uint32_t kBase[] = {0x6000, 0x6800, 0x7000, 0x7800, 0x8000, 0x8800};
      in.op = kBase[kind] | (rng.below(32) << 6) | (rb << 3) | rng.lowReg();
      in.set(rb, rng.dataAddr() & ~3u);
      in.cls = "t-ldst-imm";
      break;
    }
    case 10:
      in.op = 0x9000 | (rng.below(2) << 11) | (rng.lowReg() << 8) | rng.below(256);
      in.set(13, rng.dataAddr() & ~3u);
      in.cls = "t-ldst-sp";
      break;
    case 11:
      in.op = 0xA000 | (rng.below(2) << 11) | (rng.lowReg() << 8) | rng.below(256);
      in.cls = "t-addr";
      break;
    case 12:
      in.op = 0xB000 | rng.below(256);
      in.cls = "t-sp";
      break;
    case 13: {  // PUSH, POP
      bool l = rng.below(2), r = rng.below(2);
      uint32_t list = rng.below(256);
      if (list == 0 && !r) list = 1;
      in.op = 0xB400 | (l << 11) | (r << 8) | list;
      in.set(13, rng.dataAddr() & ~3u);
      in.cls = l ? "t-pop" : "t-push";
      break;
    }
    case 14: {  // LDMIA, STMIA
      bool l = rng.below(2);
      unsigned rb = rng.lowReg();
      uint32_t list = rng.below(256);
      if (!l) list &= ~(1u << rb);
      if (list == 0) list = 1u << ((rb + 1) % 8);
      in.op = 0xC000 | (l << 11) | (rb << 8) | list;
      in.set(rb, rng.dataAddr() & ~3u);
      in.cls = l ? "t-ldmia" : "t-stmia";
      break;
    }
    case 15:
      if (rng.below(2)) {
        in.op = 0xD000 | (rng.below(14) << 8) | rng.below(256);
        in.cls = "t-bcond";
      } else {
        in.op = 0xE000 | rng.below(2048);
        in.cls = "t-b";
      }
      break;
    default:
      // Unicorn joins a BL prefix with the halfword after it, so the pair
      // runs as one step; a lone suffix runs on its own.
      if (rng.chance(80)) {
        in.op = 0xF000 | rng.below(2048);
        in.second = 0xF800 | rng.below(2048);
        in.pair = true;
        in.cls = "t-bl-pair";
      } else {
        in.op = 0xF800 | rng.below(2048);
        in.set(14, kCodeBase + (rng.below(0x100000) & ~1u));
        in.cls = "t-bl-lo";
      }
      break;
  }
  return in;
}

class Differential {
 public:
  Differential() : bus_(kMemSize), core_(bus_) { openUnicorn(); }

  // Unicorn 2.0.1 crashes in its cache invalidation after some hundred
  // thousand invalidations, so a long run reopens it between segments,
  // where every register is set afresh anyway.
  void openUnicorn() {
    if (uc_ != nullptr) uc_close(uc_);
    EXPECT_EQ(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), UC_ERR_OK);
    EXPECT_EQ(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), UC_ERR_OK);
    EXPECT_EQ(uc_mem_map_ptr(uc_, 0, kMemSize, UC_PROT_ALL, ucMem_.data()), UC_ERR_OK);
  }
  ~Differential() { uc_close(uc_); }

  // Runs `steps` instructions; `thumbShare` percent of segments in Thumb.
  void run(uint64_t seed, unsigned steps, unsigned thumbShare) {
    Rng rng(seed);
    for (uint32_t a = 0; a < kMemSize; a += 4) {
      uint32_t v = (a >= kDataLo && a < kDataHi) ? rng.u32() : 0;
      std::memcpy(bus_.data() + a, &v, 4);
    }
    std::memcpy(ucMem_.data(), bus_.data(), kMemSize);
    slot_ = kCodeBase;
    for (unsigned i = 0; i < steps && !::testing::Test::HasFailure(); ++i) {
      if (i % 32768 == 0 && i != 0) openUnicorn();
      if (i % 64 == 0) newSegment(rng, rng.below(100) < thumbShare);
      stepOnce(rng);
    }
  }

  const std::map<std::string, unsigned>& coverage() const { return count_; }

 private:
  static constexpr int kRegs[16] = {
      UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
      UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
      UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
      UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};

  uint32_t ucReg(int id) {
    uint32_t v = 0;
    uc_reg_read(uc_, id, &v);
    return v;
  }
  void ucSet(int id, uint32_t v) { uc_reg_write(uc_, id, &v); }

  void setBoth(unsigned r, uint32_t v) {
    core_.setReg(r, v);
    ucSet(kRegs[r], v);
  }

  // Fresh registers, mode and state; each privileged mode gets a valid SPSR.
  void newSegment(Rng& rng, bool thumb) {
    static constexpr uint32_t kModes[] = {kUser, kFiq, kIrq, kSupervisor,
                                          kAbort, kUndefined, kSystem};
    for (uint32_t m : kModes) {
      uint32_t cpsr = (rng.u32() & 0xF0000000) | m | 0xC0;
      core_.setCpsr(cpsr);
      ucSet(UC_ARM_REG_CPSR, cpsr);
      if (m != kUser && m != kSystem) {
        uint32_t sp = (rng.u32() & 0xF0000000) | kModes[rng.below(7)] |
                      (rng.below(4) << 6) | (rng.chance(30) ? kThumbBit : 0);
        core_.setSpsr(sp);
        ucSet(UC_ARM_REG_SPSR, sp);
      }
      for (unsigned r = 8; r < 15; ++r) setBoth(r, rng.value());
    }
    uint32_t mode = kModes[rng.below(7)];
    uint32_t cpsr = (rng.u32() & 0xF0000000) | mode | 0xC0 | (thumb ? kThumbBit : 0);
    core_.setCpsr(cpsr);
    ucSet(UC_ARM_REG_CPSR, cpsr);
    for (unsigned r = 0; r < 15; ++r) setBoth(r, rng.value());
  }

  void stepOnce(Rng& rng) {
    bool thumb = core_.thumb();
    unsigned width = thumb ? 2 : 4;
    if (slot_ + 8 > kCodeEnd) slot_ = kCodeBase;
    uint32_t pc = slot_;
    slot_ += 8;
    Insn in = thumb ? thumbInsn(rng) : armInsn(rng, core_.mode());
    for (unsigned k = 0; k < in.nfix; ++k) setBoth(in.fix[k].first, in.fix[k].second);
    std::memcpy(bus_.data() + pc, &in.op, width);
    std::memcpy(ucMem_.data() + pc, &in.op, width);
    if (in.pair) {
      std::memcpy(bus_.data() + pc + 2, &in.second, 2);
      std::memcpy(ucMem_.data() + pc + 2, &in.second, 2);
    }
    // A translation of this slot may be cached from an earlier branch
    // target; the slot holds new code now.
    uc_ctl_remove_cache(uc_, pc, pc + 8);
    core_.setReg(15, pc);
    ucSet(UC_ARM_REG_PC, pc | (thumb ? 1 : 0));

    history_[historyAt_++ % 4] = in.op | (uint64_t{in.pair ? in.second : 0} << 32);
    core_.step();
    if (in.pair) core_.step();
    uc_err err = uc_emu_start(uc_, pc | (thumb ? 1 : 0), 0xFFFFFFFF, 0, 1);
    ++count_[in.cls];
    // Unicorn translates the next block before it stops: a branch out of
    // the mapped space fails that fetch after the step has completed.
    if (err == UC_ERR_FETCH_UNMAPPED) err = UC_ERR_OK;
    ASSERT_EQ(err, UC_ERR_OK) << describe(in, thumb, pc);
    compare(in, thumb, pc);
  }

  std::string describe(const Insn& in, bool thumb, uint32_t pc) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "%s opcode %0*X at %08X (class %s); cpsr now %08X (core) %08X (unicorn)",
                  thumb ? "Thumb" : "ARM", thumb ? 4 : 8, in.op, pc, in.cls,
                  core_.cpsr(), ucReg(UC_ARM_REG_CPSR));
    std::string out = buf;
    out += "\n  core:";
    for (unsigned r = 0; r < 16; ++r) {
      std::snprintf(buf, sizeof buf, " %08X", core_.reg(r));
      out += buf;
    }
    out += "\n  uc:  ";
    for (unsigned r = 0; r < 16; ++r) {
      std::snprintf(buf, sizeof buf, " %08X", ucReg(kRegs[r]));
      out += buf;
    }
    for (uint32_t a = 0; a < kMemSize; ++a) {
      if (bus_.data()[a] != ucMem_.data()[a]) {
        std::snprintf(buf, sizeof buf, "\n  first memory difference at %08X", a);
        out += buf;
        break;
      }
    }
    out += "\n  last opcodes:";
    for (unsigned k = 4; k > 0; --k) {
      std::snprintf(buf, sizeof buf, " %llX",
                    static_cast<unsigned long long>(history_[(historyAt_ - k) % 4]));
      out += buf;
    }
    return out;
  }

  void compare(const Insn& in, bool thumb, uint32_t pc) {
    for (unsigned r = 0; r < 16; ++r) {
      uint32_t mine = core_.reg(r), theirs = ucReg(kRegs[r]);
      ASSERT_EQ(mine, theirs) << "r" << r << " after " << describe(in, thumb, pc);
    }
    ASSERT_EQ(core_.cpsr(), ucReg(UC_ARM_REG_CPSR) & kPsrImplemented)
        << "cpsr after " << describe(in, thumb, pc);
    if (core_.mode() != kUser && core_.mode() != kSystem) {
      ASSERT_EQ(core_.spsr(), ucReg(UC_ARM_REG_SPSR) & kPsrImplemented)
          << "spsr after " << describe(in, thumb, pc);
    }
    if (std::memcmp(bus_.data() + kDataLo, ucMem_.data() + kDataLo,
                    kDataHi - kDataLo) != 0) {
      uint32_t a = kDataLo;
      while (bus_.data()[a] == ucMem_.data()[a]) ++a;
      FAIL() << "memory at " << std::hex << a << ": " << unsigned{bus_.data()[a]}
             << " vs " << unsigned{ucMem_.data()[a]} << " after "
             << describe(in, thumb, pc);
    }
  }

  FlatBus bus_;
  Core32 core_;
  uc_engine* uc_ = nullptr;
  std::vector<uint8_t> ucMem_ = std::vector<uint8_t>(kMemSize);
  uint32_t slot_ = kCodeBase;
  std::map<std::string, unsigned> count_;
  uint64_t history_[4] = {};
  unsigned historyAt_ = 0;
};

unsigned stepsFromEnv(unsigned fallback) {
  const char* s = std::getenv("CPU_DIFF_STEPS");
  return s != nullptr ? static_cast<unsigned>(std::strtoul(s, nullptr, 0)) : fallback;
}

uint64_t seedFromEnv(uint64_t fallback) {
  const char* s = std::getenv("CPU_DIFF_SEED");
  return s != nullptr ? std::strtoull(s, nullptr, 0) : fallback;
}

void report(const char* name, const std::map<std::string, unsigned>& cov) {
  std::string line = std::string(name) + " coverage:";
  for (const auto& [cls, n] : cov) line += " " + cls + "=" + std::to_string(n);
  std::printf("%s\n", line.c_str());
}

// Every generated class must have run often enough to mean something.
void expectEveryClass(const std::map<std::string, unsigned>& cov, unsigned steps) {
  static const char* const kClasses[] = {
      "dp-imm", "dp-shift-imm", "dp-shift-reg", "dp-pc", "mul", "mull", "swp",
      "ldr", "ldr-pc", "str", "ldrh-strh", "ldm", "ldm-pc", "ldm-s", "stm",
      "stm-s", "b", "bx", "mrs", "msr-cpsr", "msr-spsr", "t-shift", "t-addsub",
      "t-imm", "t-alu", "t-hi", "t-hi-pc", "t-bx", "t-ldr-pc", "t-ldst-reg",
      "t-ldst-imm", "t-ldst-sp", "t-addr", "t-sp", "t-push", "t-pop",
      "t-ldmia", "t-stmia", "t-bcond", "t-b", "t-bl-pair", "t-bl-lo"};
  unsigned floor = steps / 5000;
  for (const char* cls : kClasses) {
    auto it = cov.find(cls);
    EXPECT_TRUE(it != cov.end() && it->second >= floor) << cls;
  }
}

TEST(CpuDifferential, StreamsStartingInArmMatchUnicorn) {
  auto d = std::make_unique<Differential>();
  unsigned steps = stepsFromEnv(60000);
  d->run(seedFromEnv(0xA12), steps, 0);
  report("ARM", d->coverage());
  expectEveryClass(d->coverage(), steps);
}

TEST(CpuDifferential, StreamsStartingInThumbMatchUnicorn) {
  auto d = std::make_unique<Differential>();
  unsigned steps = stepsFromEnv(60000);
  d->run(seedFromEnv(0x7B), steps, 100);
  report("Thumb", d->coverage());
  expectEveryClass(d->coverage(), steps);
}

TEST(CpuDifferential, MixedStreamsMatchUnicorn) {
  auto d = std::make_unique<Differential>();
  unsigned steps = stepsFromEnv(60000);
  d->run(seedFromEnv(0x3C3C), steps, 50);
  report("Mixed", d->coverage());
  expectEveryClass(d->coverage(), steps);
}

}  // namespace
}  // namespace sim::cpu
