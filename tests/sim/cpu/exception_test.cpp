// Reset, the six exceptions' entry and return, banked registers, and the
// encodings ARMv4T leaves undefined.
#include <gtest/gtest.h>

#include <vector>

#include "tests/sim/cpu/machine.h"

namespace sim::cpu::test {
namespace {

struct Entry {
  Exception kind;
  uint32_t addr;
  unsigned mode;
};

void record(void* ctx, Exception kind, uint32_t addr, unsigned mode) {
  static_cast<std::vector<Entry>*>(ctx)->push_back({kind, addr, mode});
}

TEST(CpuException, ResetState) {
  Machine m;
  m.cpu.setCpsr(kUser | kThumbBit);
  m.cpu.setReg(15, 0x1234);
  m.cpu.reset();
  EXPECT_EQ(m.cpu.cpsr(), uint32_t{kSupervisor | kIrqMask | kFiqMask});
  EXPECT_EQ(m.cpu.pc(), 0u);
  EXPECT_FALSE(m.cpu.thumb());
}

struct TrapCase {
  const char* text;
  bool thumb;
  uint32_t op;
  Exception kind;
  unsigned mode;
  uint32_t vector;
  uint32_t lr;
};

TEST(CpuException, SynchronousTrapsEnterTheirModes) {
  const TrapCase cases[] = {
      {"SWI", false, 0xEF000012, Exception::Swi, kSupervisor, 0x08, kCode + 4},
      {"Thumb SWI", true, 0xDF12, Exception::Swi, kSupervisor, 0x08, kCode + 2},
      {"undefined (media space)", false, 0xE7F000F0, Exception::Undefined,
       kUndefined, 0x04, kCode + 4},
      {"LDRD (ARMv5TE)", false, 0xE1C100D0, Exception::Undefined, kUndefined,
       0x04, kCode + 4},
      {"MCR (no coprocessor)", false, 0xEE010F10, Exception::Undefined,
       kUndefined, 0x04, kCode + 4},
      {"LDC (no coprocessor)", false, 0xED910100, Exception::Undefined,
       kUndefined, 0x04, kCode + 4},
      {"BLX reg (ARMv5)", false, 0xE12FFF30, Exception::Undefined, kUndefined,
       0x04, kCode + 4},
      {"Thumb B<cond 14>", true, 0xDE00, Exception::Undefined, kUndefined,
       0x04, kCode + 2},
      {"Thumb BLX suffix (ARMv5)", true, 0xE800, Exception::Undefined,
       kUndefined, 0x04, kCode + 2},
      {"Thumb BKPT (ARMv5)", true, 0xBE00, Exception::Undefined, kUndefined,
       0x04, kCode + 2},
  };
  for (const TrapCase& k : cases) {
    Machine m;
    std::vector<Entry> seen;
    m.cpu.setExceptionHook(record, &seen);
    if (k.thumb) {
      m.startThumb({static_cast<uint16_t>(k.op)});
    } else {
      m.startArm({k.op});
    }
    uint32_t before = m.cpu.cpsr() | kFlagC;
    m.cpu.setCpsr(before & ~kIrqMask);
    before = m.cpu.cpsr();
    m.steps(1);
    EXPECT_EQ(m.cpu.mode(), k.mode) << k.text;
    EXPECT_EQ(m.cpu.pc(), k.vector) << k.text;
    EXPECT_EQ(m.cpu.reg(14), k.lr) << k.text;
    EXPECT_EQ(m.cpu.spsr(), before) << k.text;
    EXPECT_FALSE(m.cpu.thumb()) << k.text;
    EXPECT_TRUE(m.cpu.cpsr() & kIrqMask) << k.text;
    ASSERT_EQ(seen.size(), 1u) << k.text;
    EXPECT_EQ(seen[0].kind, k.kind) << k.text;
    EXPECT_EQ(seen[0].addr, kCode) << k.text;
    EXPECT_EQ(m.cpu.undefinedCount(), k.kind == Exception::Undefined ? 1u : 0u);
  }
}

TEST(CpuException, NeverConditionDoesNothing) {
  Machine m;
  m.startArm({0xF3A00001, 0xFF000000});  // MOVNV r0, #1; SWINV
  m.cpu.setReg(0, 7);
  m.steps(2);
  EXPECT_EQ(m.cpu.reg(0), 7u);
  EXPECT_EQ(m.cpu.pc(), kCode + 8);
  EXPECT_EQ(m.cpu.mode(), unsigned{kSystem});
}

TEST(CpuException, AbortsReportAndReturnToTheRightPlace) {
  {  // Data abort: LR = instruction + 8, base written back.
    Machine m;
    m.startArm({0xE5B10004});  // LDR r0, [r1, #4]!
    m.cpu.setReg(0, 0x77);
    m.cpu.setReg(1, kMemory);
    m.steps(1);
    EXPECT_EQ(m.cpu.mode(), unsigned{kAbort});
    EXPECT_EQ(m.cpu.pc(), 0x10u);
    EXPECT_EQ(m.cpu.reg(14), kCode + 8);
    EXPECT_EQ(m.cpu.bankedReg(kSystem, 0), 0x77u);
    EXPECT_EQ(m.cpu.bankedReg(kSystem, 1), kMemory + 4);
  }
  {  // Prefetch abort from Thumb: LR = instruction + 4.
    Machine m;
    m.cpu.setCpsr(m.cpu.cpsr() | kThumbBit);
    m.cpu.setReg(15, kMemory + 0x10);
    m.steps(1);
    EXPECT_EQ(m.cpu.mode(), unsigned{kAbort});
    EXPECT_EQ(m.cpu.pc(), 0x0Cu);
    EXPECT_EQ(m.cpu.reg(14), kMemory + 0x14);
    EXPECT_TRUE(m.cpu.spsr() & kThumbBit);
  }
  {  // STM to a hole: data abort after the store.
    Machine m;
    m.startArm({0xE8810003});  // STMIA r1, {r0, r1}
    m.cpu.setReg(1, kMemory - 4);
    m.steps(1);
    EXPECT_EQ(m.cpu.mode(), unsigned{kAbort});
    EXPECT_EQ(m.bus.peek32(kMemory - 4), m.cpu.bankedReg(kSystem, 0));
  }
}

TEST(CpuException, InterruptsHonourMasksAndPriority) {
  Machine m;
  std::vector<Entry> seen;
  m.cpu.setExceptionHook(record, &seen);
  m.startArm({0xE1A00000, 0xE1A00000, 0xE1A00000});  // NOPs
  m.cpu.setIrq(true);
  m.steps(1);  // masked
  EXPECT_TRUE(seen.empty());
  m.cpu.setCpsr(kSystem | kThumbBit);  // both enabled, in Thumb
  m.cpu.setReg(15, kCode + 2);
  m.cpu.setFiq(true);
  m.cpu.step();  // FIQ wins, then its first instruction runs
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, Exception::Fiq);
  EXPECT_EQ(seen[0].addr, kCode + 2);
  EXPECT_EQ(m.cpu.bankedReg(kFiq, 14), kCode + 2 + 4);
  EXPECT_EQ(m.cpu.bankedSpsr(kFiq), uint32_t{kSystem | kThumbBit});
  EXPECT_EQ(m.cpu.cpsr() & (kIrqMask | kFiqMask), kIrqMask | kFiqMask);
  EXPECT_EQ(m.cpu.mode(), unsigned{kFiq});
}

TEST(CpuException, IrqEntryAndSubsReturn) {
  Machine m;
  m.arm({0xE25EF004}, 0x18);  // SUBS pc, lr, #4 at the IRQ vector
  m.startArm({0xE2800001, 0xE2800001, 0xE2800001});  // ADD r0, r0, #1 x3
  m.cpu.setCpsr(kSystem | kFlagZ);
  m.cpu.setReg(0, 0);
  m.steps(1);
  m.cpu.setIrq(true);
  m.cpu.step();  // entry, then SUBS back to kCode + 4 with the old CPSR
  EXPECT_EQ(m.cpu.pc(), kCode + 4);
  EXPECT_EQ(m.cpu.cpsr(), uint32_t{kSystem | kFlagZ});
  EXPECT_EQ(m.cpu.reg(0), 1u);
  m.cpu.setIrq(false);
  m.steps(2);
  EXPECT_EQ(m.cpu.reg(0), 3u);
}

TEST(CpuModes, EachModeHasItsOwnBank) {
  Machine m;
  const unsigned modes[] = {kUser, kFiq, kIrq, kSupervisor, kAbort, kUndefined};
  for (unsigned mode : modes) {
    m.cpu.setCpsr(mode == kUser ? kSystem : mode);
    for (unsigned r = 8; r < 15; ++r) m.cpu.setReg(r, mode * 100 + r);
  }
  m.cpu.setCpsr(kSupervisor);
  for (unsigned mode : modes) {
    for (unsigned r = 8; r < 15; ++r) {
      bool banked = r >= 13 || mode == kFiq;
      unsigned owner = banked ? mode : (mode == kFiq ? kFiq : kUndefined);
      EXPECT_EQ(m.cpu.bankedReg(mode, r), owner * 100 + r)
          << modeName(mode) << " r" << r;
    }
  }
  // MSR moves between banks.
  m.startArm({0xE321F011});  // MSR cpsr_c, #0x11 (FIQ)
  m.cpu.setCpsr(kSupervisor);
  m.cpu.setReg(15, kCode);
  m.steps(1);
  EXPECT_EQ(m.cpu.mode(), unsigned{kFiq});
  EXPECT_EQ(m.cpu.reg(8), kFiq * 100 + 8u);
  EXPECT_EQ(m.cpu.reg(13), kFiq * 100 + 13u);
}

TEST(CpuModes, MsrFieldMasksAndUserRestrictions) {
  const struct {
    const char* text;
    uint32_t start;
    uint32_t op;
    uint32_t value;  // r0
    uint32_t cpsr;
  } cases[] = {
      {"flags only", kSupervisor, 0xE128F000, 0xF00000D1, 0xF0000000 | kSupervisor},
      {"control only", kSupervisor, 0xE121F000, 0xF00000D2, kIrq | 0xC0},
      {"user cannot touch control", kUser, 0xE129F000, 0x500000D3, 0x50000000 | kUser},
      {"T bit is not writable", kSupervisor, 0xE121F000, 0x33, kSupervisor},
      {"invalid mode ignored", kSupervisor, 0xE121F000, 0x05, kSupervisor},
  };
  for (const auto& k : cases) {
    Machine m;
    m.startArm({k.op});
    m.cpu.setCpsr(k.start);
    m.cpu.setReg(0, k.value);
    m.steps(1);
    EXPECT_EQ(m.cpu.cpsr(), k.cpsr) << k.text;
  }
  Machine s;
  s.startArm({0xE169F000, 0xE14F1000});  // MSR spsr_fc, r0; MRS r1, spsr
  s.cpu.setCpsr(kIrq);
  s.cpu.setReg(0, 0x8000003F);
  s.steps(2);
  EXPECT_EQ(s.cpu.reg(1), 0x8000003Fu);
}

}  // namespace
}  // namespace sim::cpu::test
