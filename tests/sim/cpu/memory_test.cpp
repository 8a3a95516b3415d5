// Loads and stores, ARM state: addressing modes, misaligned accesses, block
// transfers with the ARM7TDMI's base-in-list and r15 behaviour, SWP.
#include <gtest/gtest.h>

#include "tests/sim/cpu/machine.h"

namespace sim::cpu::test {
namespace {

TEST(CpuLoad, MisalignedWordLoadsRotateAndHalfwordsFollowTheArm7tdmi) {
  const struct {
    const char* text;
    uint32_t op;
    uint32_t addr;
    uint32_t expect;
  } cases[] = {
      {"LDR +0", 0xE5910000, kData + 0, 0x84332211},
      {"LDR +1", 0xE5910000, kData + 1, 0x11843322},
      {"LDR +2", 0xE5910000, kData + 2, 0x22118433},
      {"LDR +3", 0xE5910000, kData + 3, 0x33221184},
      {"LDRB +3", 0xE5D10000, kData + 3, 0x84},
      {"LDRH +0", 0xE1D100B0, kData + 0, 0x2211},
      {"LDRH +1 (rotated)", 0xE1D100B0, kData + 1, 0x11000022},
      {"LDRSB +3", 0xE1D100D0, kData + 3, 0xFFFFFF84},
      {"LDRSH +2", 0xE1D100F0, kData + 2, 0xFFFF8433},
      {"LDRSH +3 (byte)", 0xE1D100F0, kData + 3, 0xFFFFFF84},
      {"LDRSH +1 (byte)", 0xE1D100F0, kData + 1, 0x22},
  };
  for (const auto& k : cases) {
    Machine m;
    m.bus.poke32(kData, 0x84332211);
    m.startArm({k.op});
    m.cpu.setReg(1, k.addr);
    m.steps(1);
    EXPECT_EQ(m.cpu.reg(0), k.expect) << k.text;
  }
}

TEST(CpuLoad, AddressingModesAndWriteBack) {
  const struct {
    const char* text;
    uint32_t op;
    uint32_t loadedFrom;
    uint32_t baseAfter;
  } cases[] = {
      {"LDR r0, [r1, #4]", 0xE5910004, kData + 4, kData},
      {"LDR r0, [r1, #-4]!", 0xE5310004, kData - 4, kData - 4},
      {"LDR r0, [r1], #4", 0xE4910004, kData, kData + 4},
      {"LDR r0, [r1, r2, LSL #2]", 0xE7910102, kData + 8, kData},
      {"LDR r0, [r1, -r2, LSL #2]!", 0xE7310102, kData - 8, kData - 8},
      {"LDR r0, [r1], -r2, ASR #1", 0xE61100C2, kData, kData - 1},
      {"LDRH r0, [r1, #0x12]!", 0xE1F101B2, kData + 0x12, kData + 0x12},
      {"LDRH r0, [r1], -r2", 0xE01100B2, kData, kData - 2},
      {"LDRSB r0, [r1, r2]", 0xE19100D2, kData + 2, kData},
  };
  for (const auto& k : cases) {
    Machine m;
    for (uint32_t a = kData - 16; a < kData + 32; a += 4) m.bus.poke32(a, a);
    m.startArm({k.op});
    m.cpu.setReg(1, kData);
    m.cpu.setReg(2, 2);
    m.steps(1);
    uint32_t word = k.loadedFrom & ~3u;
    uint32_t expect = std::rotr(word, static_cast<int>((k.loadedFrom & 3) * 8));
    if ((k.op & 0x0E000090) == 0x00000090) {  // halfword or signed byte
      unsigned sh = (k.op >> 5) & 3;
      uint32_t bytes = m.bus.peek32(word) >> ((k.loadedFrom & 3) * 8);
      expect = sh == 1 ? (bytes & 0xFFFF)
                       : static_cast<uint32_t>(static_cast<int8_t>(bytes & 0xFF));
    }
    EXPECT_EQ(m.cpu.reg(0), expect) << k.text;
    EXPECT_EQ(m.cpu.reg(1), k.baseAfter) << k.text;
  }
}

TEST(CpuLoad, LoadIntoPcBranchesWithoutChangingState) {
  Machine m;
  m.bus.poke32(kData, 0x2001);  // bit 0 does not select Thumb on ARMv4
  m.startArm({0xE591F000});     // LDR pc, [r1]
  m.cpu.setReg(1, kData);
  m.steps(1);
  EXPECT_EQ(m.cpu.pc(), 0x2000u);
  EXPECT_FALSE(m.cpu.thumb());
}

TEST(CpuStore, StoresOfPcAreTwelveAhead) {
  const struct {
    const char* text;
    uint32_t op;
  } cases[] = {
      {"STR pc, [r1]", 0xE581F000},
      {"STMIA r1, {pc}", 0xE8818000},
      {"STMIA r1, {r0, pc} (second word)", 0xE8818001},
  };
  for (const auto& k : cases) {
    Machine m;
    m.startArm({k.op});
    m.cpu.setReg(0, 0x1111);
    m.cpu.setReg(1, kData);
    m.steps(1);
    uint32_t at = (k.op & 1) ? kData + 4 : kData;
    EXPECT_EQ(m.bus.peek32(at), kCode + 12) << k.text;
  }
}

TEST(CpuStore, ByteHalfwordAndMisalignedWordStores) {
  Machine m;
  m.bus.poke32(kData, 0xFFFFFFFF);
  m.bus.poke32(kData + 4, 0xFFFFFFFF);
  m.startArm({0xE5C10001,    // STRB r0, [r1, #1]
              0xE1C100B6,    // STRH r0, [r1, #6]
              0xE5810003});  // STR r0, [r1, #3]: the memory drops bits [1:0]
  m.cpu.setReg(0, 0x12345678);
  m.cpu.setReg(1, kData);
  m.steps(2);
  EXPECT_EQ(m.bus.peek32(kData), 0xFFFF78FFu);
  EXPECT_EQ(m.bus.peek32(kData + 4), 0x5678FFFFu);
  m.steps(1);
  EXPECT_EQ(m.bus.peek32(kData), 0x12345678u);
}

struct BlockCase {
  const char* text;
  uint32_t op;
  uint32_t firstAddr;  // lowest address transferred
  uint32_t baseAfter;
};

TEST(CpuBlock, FourAddressingModesMoveTheRightWords) {
  const BlockCase cases[] = {
      {"LDMIA r1!, {r2-r4}", 0xE8B1001C, kData, kData + 12},
      {"LDMIB r1!, {r2-r4}", 0xE9B1001C, kData + 4, kData + 12},
      {"LDMDA r1!, {r2-r4}", 0xE831001C, kData - 8, kData - 12},
      {"LDMDB r1!, {r2-r4}", 0xE931001C, kData - 12, kData - 12},
      {"LDMIA r1, {r2-r4}", 0xE891001C, kData, kData},
  };
  for (const BlockCase& k : cases) {
    Machine m;
    for (uint32_t a = kData - 32; a < kData + 32; a += 4) m.bus.poke32(a, a);
    m.startArm({k.op});
    m.cpu.setReg(1, kData);
    m.steps(1);
    EXPECT_EQ(m.cpu.reg(2), k.firstAddr) << k.text;
    EXPECT_EQ(m.cpu.reg(3), k.firstAddr + 4) << k.text;
    EXPECT_EQ(m.cpu.reg(4), k.firstAddr + 8) << k.text;
    EXPECT_EQ(m.cpu.reg(1), k.baseAfter) << k.text;
  }
}

TEST(CpuBlock, BaseInTheList) {
  {  // LDM with write-back: the loaded value wins.
    Machine m;
    m.bus.poke32(kData, 0xA0);
    m.bus.poke32(kData + 4, 0xA1);
    m.bus.poke32(kData + 8, 0xA2);
    m.startArm({0xE8B10007});  // LDMIA r1!, {r0-r2}
    m.cpu.setReg(1, kData);
    m.steps(1);
    EXPECT_EQ(m.cpu.reg(1), 0xA1u);
    EXPECT_EQ(m.cpu.reg(2), 0xA2u);
  }
  {  // STM with write-back, base first in the list: the old base is stored.
    Machine m;
    m.startArm({0xE8A10006});  // STMIA r1!, {r1, r2}
    m.cpu.setReg(1, kData);
    m.steps(1);
    EXPECT_EQ(m.bus.peek32(kData), kData);
    EXPECT_EQ(m.cpu.reg(1), kData + 8);
  }
  {  // Base not first: the written-back base is stored.
    Machine m;
    m.startArm({0xE8A10003});  // STMIA r1!, {r0, r1}
    m.cpu.setReg(1, kData);
    m.steps(1);
    EXPECT_EQ(m.bus.peek32(kData + 4), kData + 8);
  }
  {  // STMDB sp!, {r0, sp}: the new SP goes out.
    Machine m;
    m.startArm({0xE92D2001});
    m.cpu.setReg(13, kData);
    m.steps(1);
    EXPECT_EQ(m.bus.peek32(kData - 4), kData - 8);
    EXPECT_EQ(m.cpu.reg(13), kData - 8);
  }
}

TEST(CpuBlock, EmptyListMovesPcAndSixteenWords) {
  Machine m;
  m.bus.poke32(kData, 0x3000);
  m.startArm({0xE8B10000});  // LDMIA r1!, {}
  m.cpu.setReg(1, kData);
  m.steps(1);
  EXPECT_EQ(m.cpu.pc(), 0x3000u);
  EXPECT_EQ(m.cpu.reg(1), kData + 0x40);

  Machine s;
  s.startArm({0xE8A10000});  // STMIA r1!, {}
  s.cpu.setReg(1, kData);
  s.steps(1);
  EXPECT_EQ(s.bus.peek32(kData), kCode + 12);
  EXPECT_EQ(s.cpu.reg(1), kData + 0x40);
}

TEST(CpuBlock, UserBankAndCpsrRestoringForms) {
  Machine m;
  m.cpu.setCpsr(kFiq | kIrqMask | kFiqMask);
  m.cpu.setBankedReg(kUser, 8, 0x800);
  m.cpu.setBankedReg(kUser, 13, 0xD00);
  m.cpu.setReg(8, 0xF8);
  m.cpu.setReg(13, 0xFD);
  m.startArm({0xE8C02100,    // STMIA r0, {r8, sp}^
              0xE8D00600});  // LDMIA r0, {r9, r10}^
  m.cpu.setReg(0, kData);
  m.steps(1);
  EXPECT_EQ(m.bus.peek32(kData), 0x800u);
  EXPECT_EQ(m.bus.peek32(kData + 4), 0xD00u);
  m.cpu.setReg(9, 0xF9);
  m.steps(1);
  EXPECT_EQ(m.cpu.bankedReg(kUser, 9), 0x800u);
  EXPECT_EQ(m.cpu.bankedReg(kUser, 10), 0xD00u);
  EXPECT_EQ(m.cpu.reg(9), 0xF9u);  // FIQ's own r9 untouched

  // LDMIA sp!, {r0, pc}^ in IRQ mode: returns with the SPSR.
  Machine r;
  r.cpu.setCpsr(kIrq | kIrqMask | kFiqMask);
  r.cpu.setSpsr(kSupervisor | kThumbBit);
  r.bus.poke32(kData, 0x55);
  r.bus.poke32(kData + 4, 0x2003);
  r.startArm({0xE8FD8001});
  r.cpu.setReg(13, kData);
  r.steps(1);
  EXPECT_EQ(r.cpu.reg(0), 0x55u);
  EXPECT_EQ(r.cpu.mode(), unsigned{kSupervisor});
  EXPECT_TRUE(r.cpu.thumb());
  EXPECT_EQ(r.cpu.pc(), 0x2002u);
  EXPECT_EQ(r.cpu.bankedReg(kIrq, 13), kData + 8);
}

TEST(CpuSwap, WordAndByteSwaps) {
  Machine m;
  m.bus.poke32(kData, 0x44332211);
  m.startArm({0xE1010092,    // SWP r0, r2, [r1]
              0xE1413092});  // SWPB r3, r2, [r1]
  m.cpu.setReg(1, kData);
  m.cpu.setReg(2, 0xCAFEF00D);
  m.steps(1);
  EXPECT_EQ(m.cpu.reg(0), 0x44332211u);
  EXPECT_EQ(m.bus.peek32(kData), 0xCAFEF00Du);
  m.cpu.setReg(2, 0x99);
  m.steps(1);
  EXPECT_EQ(m.cpu.reg(3), 0x0Du);
  EXPECT_EQ(m.bus.peek32(kData), 0xCAFEF099u);
}

}  // namespace
}  // namespace sim::cpu::test
