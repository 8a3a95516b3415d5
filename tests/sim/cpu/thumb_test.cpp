// Thumb state: BL pairs, high-register forms and BX, PC-relative forms,
// stack and multiple transfers, shifts by register.
#include <gtest/gtest.h>

#include "tests/sim/cpu/machine.h"

namespace sim::cpu::test {
namespace {

constexpr uint32_t N = kFlagN, Z = kFlagZ, C = kFlagC;

TEST(CpuThumb, BranchWithLinkPairs) {
  const struct {
    const char* text;
    uint16_t hi, lo;
    uint32_t target;
  } cases[] = {
      {"BL +8", 0xF000, 0xF802, kCode + 8},
      {"BL to itself", 0xF7FF, 0xFFFE, kCode},
      {"BL -0xFFC", 0xF7FF, 0xF800, kCode + 4 - 0x1000},
      {"BL +0x3FFFFE (far)", 0xF3FF, 0xFFFF, kCode + 4 + 0x3FF000 + 0xFFE},
  };
  for (const auto& k : cases) {
    Machine m;
    m.startThumb({k.hi, k.lo});
    m.steps(2);
    EXPECT_EQ(m.cpu.pc(), k.target) << k.text;
    EXPECT_EQ(m.cpu.reg(14), (kCode + 4) | 1) << k.text;
    EXPECT_TRUE(m.cpu.thumb());
  }
}

TEST(CpuThumb, HighRegisterOperations) {
  const struct {
    const char* text;
    uint16_t op;
    unsigned reg;
    uint32_t expect;
  } cases[] = {
      {"ADD r8, r1", 0x4488, 8, 0x80 + 0x11},
      {"MOV r0, r8", 0x4640, 0, 0x80},
      {"MOV r9, r1", 0x4689, 9, 0x11},
      {"ADD r0, pc", 0x4478, 0, 0x10 + kCode + 4},
      {"MOV r0, pc", 0x4678, 0, kCode + 4},
      {"ADD sp, r1", 0x448D, 13, 0x7000 + 0x11},
  };
  for (const auto& k : cases) {
    Machine m;
    m.startThumb({k.op});
    m.cpu.setReg(0, 0x10);
    m.cpu.setReg(1, 0x11);
    m.cpu.setReg(8, 0x80);
    m.cpu.setReg(13, 0x7000);
    uint32_t flags = m.flags();
    m.steps(1);
    EXPECT_EQ(m.cpu.reg(k.reg), k.expect) << k.text;
    EXPECT_EQ(m.flags(), flags) << k.text << " must not set flags";
  }
  Machine c;
  c.startThumb({0x45C8});  // CMP r8, r9
  c.cpu.setReg(8, 1);
  c.cpu.setReg(9, 2);
  c.steps(1);
  EXPECT_EQ(c.flags(), N);
}

TEST(CpuThumb, WritesToPcAndBxInterworking) {
  {  // MOV pc, r1 stays in Thumb, halfword aligned.
    Machine m;
    m.startThumb({0x468F});
    m.cpu.setReg(1, 0x2003);
    m.steps(1);
    EXPECT_EQ(m.cpu.pc(), 0x2002u);
    EXPECT_TRUE(m.cpu.thumb());
  }
  {  // BX r0 to ARM code.
    Machine m;
    m.startThumb({0x4700});
    m.cpu.setReg(0, 0x2000);
    m.steps(1);
    EXPECT_EQ(m.cpu.pc(), 0x2000u);
    EXPECT_FALSE(m.cpu.thumb());
    EXPECT_EQ(m.cpu.cpsr() & kThumbBit, 0u);
  }
  {  // BX pc from a word-aligned address: ARM state at pc + 4.
    Machine m;
    m.startThumb({0x4778});
    m.steps(1);
    EXPECT_EQ(m.cpu.pc(), kCode + 4);
    EXPECT_FALSE(m.cpu.thumb());
  }
  {  // ARM BX r0 with bit 0 set enters Thumb.
    Machine m;
    m.startArm({0xE12FFF10});
    m.cpu.setReg(0, 0x2001);
    m.steps(1);
    EXPECT_EQ(m.cpu.pc(), 0x2000u);
    EXPECT_TRUE(m.cpu.thumb());
  }
}

TEST(CpuThumb, PcRelativeFormsUseTheWordAlignedPc) {
  for (uint32_t at : {kCode, kCode + 2}) {
    Machine m;
    m.bus.poke32(kCode + 8, 0xAABBCCDD);
    m.thumb({0x4801, 0xA001}, at);  // LDR r0, [pc, #4]; ADD r0, pc, #4
    m.cpu.setCpsr(m.cpu.cpsr() | kThumbBit);
    m.cpu.setReg(15, at);
    m.steps(1);
    uint32_t base = (at + 4) & ~3u;
    EXPECT_EQ(m.cpu.reg(0), m.bus.peek32(base + 4)) << "at " << at;
    m.steps(1);
    EXPECT_EQ(m.cpu.reg(0), ((at + 2 + 4) & ~3u) + 4) << "at " << at;
  }
}

TEST(CpuThumb, PushPopAndMultipleTransfers) {
  Machine m;
  m.startThumb({0xB503,    // PUSH {r0, r1, lr}
                0xBC0C,    // POP {r2, r3}
                0xBD00});  // POP {pc}
  m.cpu.setReg(0, 0x10);
  m.cpu.setReg(1, 0x11);
  m.cpu.setReg(14, 0x2001);
  m.cpu.setReg(13, kData);
  m.steps(1);
  EXPECT_EQ(m.cpu.reg(13), kData - 12);
  EXPECT_EQ(m.bus.peek32(kData - 12), 0x10u);
  EXPECT_EQ(m.bus.peek32(kData - 4), 0x2001u);
  m.steps(1);
  EXPECT_EQ(m.cpu.reg(2), 0x10u);
  EXPECT_EQ(m.cpu.reg(3), 0x11u);
  m.steps(1);
  EXPECT_EQ(m.cpu.pc(), 0x2000u);  // POP pc stays in Thumb on ARMv4T
  EXPECT_TRUE(m.cpu.thumb());
  EXPECT_EQ(m.cpu.reg(13), kData);

  Machine l;
  l.bus.poke32(kData, 0xA0);
  l.bus.poke32(kData + 4, 0xA1);
  l.startThumb({0xC803,    // LDMIA r0!, {r0, r1}: the loaded r0 wins
                0xC106});  // STMIA r1!, {r1, r2}: r1 first, old value out
  l.cpu.setReg(0, kData);
  l.steps(1);
  EXPECT_EQ(l.cpu.reg(0), 0xA0u);
  EXPECT_EQ(l.cpu.reg(1), 0xA1u);
  l.cpu.setReg(1, kData + 0x20);
  l.steps(1);
  EXPECT_EQ(l.bus.peek32(kData + 0x20), kData + 0x20);
  EXPECT_EQ(l.cpu.reg(1), kData + 0x28);
}

TEST(CpuThumb, ShiftsByRegisterOfZeroThirtyTwoAndMore) {
  const struct {
    const char* text;
    uint16_t op;  // <op> r0, r1
    uint32_t value, amount;
    uint32_t result, flags;
  } cases[] = {
      {"LSL 0", 0x4088, 0x80000001, 0, 0x80000001, N | C},
      {"LSL 32", 0x4088, 0x00000001, 32, 0, Z | C},
      {"LSL 33", 0x4088, 0xFFFFFFFF, 33, 0, Z},
      {"LSR 32", 0x40C8, 0x80000000, 32, 0, Z | C},
      {"ASR 40", 0x4108, 0x80000000, 40, 0xFFFFFFFF, N | C},
      {"ROR 32", 0x41C8, 0x80000000, 32, 0x80000000, N | C},
      {"ROR 0x104", 0x41C8, 0x0000000F, 0x104, 0xF0000000, N | C},
  };
  for (const auto& k : cases) {
    Machine m;
    m.startThumb({k.op});
    m.cpu.setReg(0, k.value);
    m.cpu.setReg(1, k.amount);
    m.cpu.setCpsr(m.cpu.cpsr() | C);
    m.steps(1);
    EXPECT_EQ(m.cpu.reg(0), k.result) << k.text;
    EXPECT_EQ(m.flags(), k.flags) << k.text;
  }
}

TEST(CpuThumb, ImmediateShiftsAndArithmetic) {
  const struct {
    const char* text;
    uint16_t op;
    uint32_t r1, result, flags;
  } cases[] = {
      {"LSLS r0, r1, #0 keeps C", 0x0008, 0x5, 0x5, C},
      {"LSRS r0, r1, #32", 0x0808, 0x80000000, 0, Z | C},
      {"ASRS r0, r1, #32", 0x1008, 0x80000000, 0xFFFFFFFF, N | C},
      {"SUBS r0, r1, #1", 0x1E48, 0, 0xFFFFFFFF, N},
      {"NEGS r0, r1", 0x4248, 1, 0xFFFFFFFF, N},
      {"NEGS r0, r1 of 0", 0x4248, 0, 0, Z | C},
      {"MULS r0, r1", 0x4348, 0, 0, Z | C},  // C kept
  };
  for (const auto& k : cases) {
    Machine m;
    m.startThumb({k.op});
    m.cpu.setReg(0, 3);
    m.cpu.setReg(1, k.r1);
    m.cpu.setCpsr(m.cpu.cpsr() | C);
    m.steps(1);
    EXPECT_EQ(m.cpu.reg(0), k.result) << k.text;
    EXPECT_EQ(m.flags(), k.flags) << k.text;
  }
}

}  // namespace
}  // namespace sim::cpu::test
