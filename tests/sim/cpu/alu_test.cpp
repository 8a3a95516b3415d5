// Data processing, the barrel shifter and the multiplier, ARM state.
#include <gtest/gtest.h>

#include "tests/sim/cpu/machine.h"

namespace sim::cpu::test {
namespace {

constexpr uint32_t N = kFlagN, Z = kFlagZ, C = kFlagC, V = kFlagV;

struct ShiftCase {
  bool byReg;
  unsigned type;
  uint32_t value;
  unsigned amount;
  uint32_t carryIn;
  uint32_t result;
  uint32_t carryOut;
};

TEST(CpuShifter, ImmediateAndRegisterShiftsFollowTheBarrelShifter) {
  const ShiftCase cases[] = {
      // by immediate: LSL #0 keeps C, LSR/ASR #0 mean #32, ROR #0 is RRX
      {false, kLsl, 0x12345678, 0, 1, 0x12345678, 1},
      {false, kLsl, 0x80000001, 1, 0, 0x00000002, 1},
      {false, kLsl, 0x00000003, 31, 0, 0x80000000, 1},
      {false, kLsr, 0x80000000, 0, 0, 0x00000000, 1},
      {false, kLsr, 0x00000018, 4, 0, 0x00000001, 1},
      {false, kAsr, 0x80000000, 0, 0, 0xFFFFFFFF, 1},
      {false, kAsr, 0x7FFFFFFF, 0, 1, 0x00000000, 0},
      {false, kAsr, 0x80000001, 1, 0, 0xC0000000, 1},
      {false, kRor, 0x000000FF, 8, 0, 0xFF000000, 1},
      {false, kRor, 0x00000003, 0, 1, 0x80000001, 1},  // RRX
      {false, kRor, 0x00000002, 0, 0, 0x00000001, 0},  // RRX
      // by register: 0 keeps value and C, 32 and more saturate
      {true, kLsl, 0xDEADBEEF, 0, 1, 0xDEADBEEF, 1},
      {true, kLsl, 0x00000001, 32, 0, 0x00000000, 1},
      {true, kLsl, 0xFFFFFFFF, 33, 1, 0x00000000, 0},
      {true, kLsr, 0x80000000, 32, 0, 0x00000000, 1},
      {true, kLsr, 0xFFFFFFFF, 33, 1, 0x00000000, 0},
      {true, kAsr, 0x80000000, 32, 0, 0xFFFFFFFF, 1},
      {true, kAsr, 0x40000000, 200, 1, 0x00000000, 0},
      {true, kRor, 0x80000000, 32, 0, 0x80000000, 1},
      {true, kRor, 0x00000001, 64, 0, 0x00000001, 0},
      {true, kRor, 0x00000010, 36, 1, 0x00000001, 0},
      {true, kRor, 0x12345678, 0, 0, 0x12345678, 0},
  };
  for (const ShiftCase& k : cases) {
    Shifted s = k.byReg ? shiftByReg(k.type, k.value, k.amount, k.carryIn)
                        : shiftByImm(k.type, k.value, k.amount, k.carryIn);
    EXPECT_EQ(s.value, k.result) << "type " << k.type << " amount " << k.amount
                                 << (k.byReg ? " by register" : " by immediate");
    EXPECT_EQ(s.carry, k.carryOut) << "type " << k.type << " amount " << k.amount;
  }
}

TEST(CpuShifter, RegisterAmountUsesTheBottomByteOnly) {
  Machine m;
  // MOVS r0, r1, LSL r2 with r2 = 0x100: amount 0, value and C unchanged.
  m.startArm({0xE1B00211});
  m.cpu.setReg(1, 0x80000001);
  m.cpu.setReg(2, 0x100);
  m.cpu.setCpsr(m.cpu.cpsr() | C);
  m.steps(1);
  EXPECT_EQ(m.cpu.reg(0), 0x80000001u);
  EXPECT_EQ(m.flags(), N | C);
}

struct FlagCase {
  const char* name;
  bool logical;  // V is left alone
  uint32_t op;   // <op>S r2, r0, r1 (compare forms: <op> r0, r1)
  uint32_t a, b, carryIn;
  uint32_t result;  // r2 after (compare forms leave it at 0xAAAA)
  uint32_t flags;
};

TEST(CpuDataProcessing, ArithmeticAndLogicalFlags) {
  const FlagCase cases[] = {
      {"ADDS", false, 0xE0902001, 0xFFFFFFFF, 1, 0, 0, Z | C},
      {"ADDS", false, 0xE0902001, 0x7FFFFFFF, 1, 0, 0x80000000, N | V},
      {"ADCS", false, 0xE0B02001, 0xFFFFFFFE, 1, 1, 0, Z | C},
      {"ADCS", false, 0xE0B02001, 1, 1, 1, 3, 0},
      {"SUBS", false, 0xE0502001, 5, 5, 0, 0, Z | C},
      {"SUBS", false, 0xE0502001, 0, 1, 0, 0xFFFFFFFF, N},
      {"SUBS", false, 0xE0502001, 0x80000000, 1, 0, 0x7FFFFFFF, C | V},
      {"SBCS", false, 0xE0D02001, 5, 5, 0, 0xFFFFFFFF, N},
      {"SBCS", false, 0xE0D02001, 5, 5, 1, 0, Z | C},
      {"RSBS", false, 0xE0702001, 1, 0, 0, 0xFFFFFFFF, N},
      {"RSCS", false, 0xE0F02001, 1, 3, 0, 1, C},
      {"ANDS", true, 0xE0102001, 0xF0F0F0F0, 0x0F0F0F0F, 1, 0, Z | C},
      {"EORS", true, 0xE0302001, 0x80000000, 0x00000001, 0, 0x80000001, N},
      {"ORRS", true, 0xE1902001, 0, 0, 0, 0, Z},
      {"BICS", true, 0xE1D02001, 0xFFFFFFFF, 0x7FFFFFFF, 0, 0x80000000, N},
      {"MVNS", true, 0xE1F02001, 0, 0, 0, 0xFFFFFFFF, N},
      {"CMP", false, 0xE1500001, 3, 4, 0, 0xAAAA, N},
      {"CMN", false, 0xE1700001, 0xFFFFFFFF, 1, 0, 0xAAAA, Z | C},
      {"TST", true, 0xE1100001, 0xFF, 0x100, 1, 0xAAAA, Z | C},
      {"TEQ", true, 0xE1300001, 0x80000000, 0, 0, 0xAAAA, N},
  };
  for (const FlagCase& k : cases) {
    Machine m;
    m.startArm({k.op});
    m.cpu.setReg(0, k.a);
    m.cpu.setReg(1, k.b);
    m.cpu.setReg(2, 0xAAAA);
    m.cpu.setCpsr((m.cpu.cpsr() & 0x0FFFFFFF) | (k.carryIn ? C : 0) | V);
    m.steps(1);
    EXPECT_EQ(m.cpu.reg(2), k.result) << k.name << " " << k.a << ", " << k.b;
    // V was set before: logical ops keep it, arithmetic ones compute it.
    uint32_t expect = k.flags | (k.logical ? V : 0);
    EXPECT_EQ(m.flags(), expect) << k.name << " " << k.a << ", " << k.b;
  }
}

TEST(CpuDataProcessing, ImmediateRotationSetsCarryOnlyWhenRotated) {
  const struct {
    uint32_t op;
    uint32_t result;
    uint32_t flags;
  } cases[] = {
      {0xE3B000FF, 0x000000FF, C},      // MOVS r0, #0xFF keeps C (set)
      {0xE3B004FF, 0xFF000000, N | C},  // MOVS r0, #0xFF000000: C = bit 31
      {0xE3B00102, 0x80000000, N | C},  // MOVS r0, #0x80000000
      {0xE3B00C01, 0x00000100, 0},      // MOVS r0, #0x100: C = bit 31 = 0
  };
  for (const auto& k : cases) {
    Machine m;
    m.startArm({k.op});
    m.cpu.setCpsr(m.cpu.cpsr() | C);
    m.steps(1);
    EXPECT_EQ(m.cpu.reg(0), k.result);
    EXPECT_EQ(m.flags(), k.flags) << std::hex << k.op;
  }
}

TEST(CpuDataProcessing, PcReadsEightAheadOrTwelveWithRegisterShift) {
  const struct {
    const char* text;
    uint32_t op;
    uint32_t expect;
  } cases[] = {
      {"ADD r0, pc, #0", 0xE28F0000, kCode + 8},
      {"MOV r0, pc", 0xE1A0000F, kCode + 8},
      {"ADD r0, pc, r1, LSL #0", 0xE08F0001, kCode + 8},
      {"ADD r0, pc, r1, LSL r2", 0xE08F0211, kCode + 12},
      {"MOV r0, pc, LSL r2", 0xE1A0021F, kCode + 12},
  };
  for (const auto& k : cases) {
    Machine m;
    m.startArm({k.op});
    m.cpu.setReg(1, 0);
    m.cpu.setReg(2, 0);
    m.steps(1);
    EXPECT_EQ(m.cpu.reg(0), k.expect) << k.text;
  }
}

TEST(CpuDataProcessing, WritesToPcBranchAndSRestoresTheCpsr) {
  Machine m;
  // In IRQ mode with SPSR = Thumb System mode: ADDS pc, r0, #0 returns there.
  m.startArm({0xE290F000});
  m.cpu.setCpsr(kIrq | kIrqMask | kFiqMask);
  m.cpu.setSpsr(kSystem | kThumbBit | Z);
  m.cpu.setReg(0, 0x2002);
  m.steps(1);
  EXPECT_EQ(m.cpu.pc(), 0x2002u);
  EXPECT_EQ(m.cpu.cpsr(), kSystem | kThumbBit | Z);
  EXPECT_TRUE(m.cpu.thumb());

  // Without S: a plain jump, aligned to a word in ARM state.
  Machine j;
  j.startArm({0xE1A0F000});  // MOV pc, r0
  j.cpu.setReg(0, 0x2003);
  j.steps(1);
  EXPECT_EQ(j.cpu.pc(), 0x2000u);
  EXPECT_EQ(j.cpu.mode(), unsigned{kSystem});
}

struct MulCase {
  const char* name;
  uint32_t op;
  uint32_t rm, rs, lo, hi;  // lo/hi: accumulator in, r2/r3 before
  uint32_t outLo, outHi;    // r2 (MUL: rd), r3
  uint32_t flags;
};

TEST(CpuMultiply, AllSixFormsWithFlags) {
  const MulCase cases[] = {
      {"MUL", 0xE0020190, 7, 6, 0, 0, 42, 0, 0},
      {"MULS", 0xE0120190, 0xFFFFFFFF, 1, 0, 0, 0xFFFFFFFF, 0, N},
      {"MULS", 0xE0120190, 0x10000, 0x10000, 0, 0, 0, 0, Z},
      {"MLA", 0xE0223190, 3, 4, 0, 5, 17, 5, 0},
      {"UMULL", 0xE0832190, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 1, 0xFFFFFFFE, 0},
      {"UMLAL", 0xE0A32190, 0xFFFFFFFF, 2, 3, 1, 1, 3, 0},
      {"SMULL", 0xE0C32190, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 1, 0, 0},
      {"SMULL", 0xE0C32190, 0x80000000, 2, 0, 0, 0, 0xFFFFFFFF, 0},
      {"SMLAL", 0xE0E32190, 0xFFFFFFFE, 3, 6, 0, 0, 0, 0},
      {"SMULLS", 0xE0D32190, 0xFFFFFFFF, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, N},
      {"UMULLS", 0xE0932190, 0, 5, 0, 0, 0, 0, Z},
  };
  for (const MulCase& k : cases) {
    Machine m;
    m.startArm({k.op});
    m.cpu.setReg(0, k.rm);
    m.cpu.setReg(1, k.rs);
    m.cpu.setReg(2, k.lo);
    m.cpu.setReg(3, k.hi);
    m.cpu.setCpsr(m.cpu.cpsr() | C | V);
    m.steps(1);
    EXPECT_EQ(m.cpu.reg(2), k.outLo) << k.name;
    EXPECT_EQ(m.cpu.reg(3), k.outHi) << k.name;
    // C and V are kept by every multiply here.
    uint32_t sBit = (k.op >> 20) & 1;
    EXPECT_EQ(m.flags(), sBit ? (k.flags | C | V) : (C | V)) << k.name;
  }
}

TEST(CpuConditions, EveryConditionAgainstEveryFlagSet) {
  // Reference: the ARM ARM's condition table, evaluated directly.
  for (unsigned cond = 0; cond < 16; ++cond) {
    for (unsigned f = 0; f < 16; ++f) {
      bool n = f & 8, z = f & 4, c = f & 2, v = f & 1;
      const bool expect[16] = {z,  !z, c,      !c,      n,          !n, v,
                               !v, c && !z, !c || z, n == v, n != v,
                               !z && n == v, z || n != v, true, false};
      Machine m;
      m.startArm({(cond << 28) | 0x03A00001});  // MOV<cond> r0, #1
      m.cpu.setReg(0, 0);
      m.cpu.setCpsr((m.cpu.cpsr() & 0x0FFFFFFF) | (f << 28));
      m.steps(1);
      EXPECT_EQ(m.cpu.reg(0), expect[cond] ? 1u : 0u)
          << "cond " << cond << " flags " << f;
      EXPECT_EQ(m.cpu.pc(), kCode + 4);
    }
  }
}

}  // namespace
}  // namespace sim::cpu::test
