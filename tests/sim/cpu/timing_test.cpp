// Cycle counts of measured sequences against the ARM7TDMI manual's
// instruction timing: N, S and I cycles, with the memory's wait states.
#include <gtest/gtest.h>

#include "tests/sim/cpu/machine.h"

namespace sim::cpu::test {
namespace {

// Wait states that tell N from S: a mistaken sequential flag shows up.
constexpr unsigned kNWait = 3, kSWait = 1;
constexpr uint64_t N = 1 + kNWait, S = 1 + kSWait, I = 1;

struct TimingCase {
  const char* text;
  bool thumb;
  std::initializer_list<uint32_t> code;
  unsigned steps;
  uint64_t cycles;  // the manual's count for the sequence
  uint32_t r1 = 0;  // multiplier or shift amount
};

// Each sequence ends with a plain data-processing instruction (1S) so that
// stores pay their trailing N fetch.
TEST(CpuTiming, SequencesMatchTheManual) {
  const TimingCase cases[] = {
      {"MOV", false, {0xE1A00001}, 1, S},
      {"MOV r0, r2, LSL r1", false, {0xE1A00112}, 1, S + I, 4},
      {"MUL, multiplier < 2^8", false, {0xE0000192}, 1, S + 1 * I, 0x7F},
      {"MUL, multiplier -1 (all ones)", false, {0xE0000192}, 1, S + 1 * I, 0xFFFFFFFF},
      {"MUL, multiplier < 2^16", false, {0xE0000192}, 1, S + 2 * I, 0x1234},
      {"MUL, multiplier < 2^24", false, {0xE0000192}, 1, S + 3 * I, 0x123456},
      {"MUL, large multiplier", false, {0xE0000192}, 1, S + 4 * I, 0x12345678},
      {"MLA, small multiplier", false, {0xE0203192}, 1, S + 2 * I, 0x10},
      {"UMULL, small", false, {0xE0865192}, 1, S + 2 * I, 0x10},
      {"UMULL, -1 is large unsigned", false, {0xE0865192}, 1, S + 5 * I, 0xFFFFFFFF},
      {"SMULL, -1 is small signed", false, {0xE0C65192}, 1, S + 2 * I, 0xFFFFFFFF},
      {"UMLAL, large", false, {0xE0A65192}, 1, S + 6 * I, 0x12345678},
      {"LDR", false, {0xE5920000, 0xE1A00000}, 2, S + N + I + S},
      {"STR", false, {0xE5820000, 0xE1A00000}, 2, 2 * N + S},
      {"LDMIA 4 regs", false, {0xE892001E, 0xE1A00000}, 2, 4 * S + N + I + S},
      {"STMIA 4 regs", false, {0xE882001E, 0xE1A00000}, 2, 3 * S + 2 * N + S},
      {"STMIA 1 reg", false, {0xE8820002, 0xE1A00000}, 2, 2 * N + S},
      {"SWP", false, {0xE1020091, 0xE1A00000}, 2, S + 2 * N + I + S},
      {"B (taken)", false, {0xEA000000}, 1, 2 * S + N},
      {"BEQ (not taken)", false, {0x0A000000}, 1, S},
      {"BL", false, {0xEB000000}, 1, 2 * S + N},
      {"BX to Thumb", false, {0xE12FFF13}, 1, 2 * S + N},
      {"MOV pc, r4", false, {0xE1A0F004}, 1, 2 * S + N},
      {"LDR pc", false, {0xE592F000}, 1, 2 * S + 2 * N + I},
      {"LDMIA {r1, pc}", false, {0xE8928002}, 1, 3 * S + 2 * N + I},
      {"SWI", false, {0xEF000000}, 1, 2 * S + N},
      {"undefined", false, {0xE7F000F0}, 1, 2 * S + N + I},
      // Thumb: the same rules on halfword fetches
      {"Thumb ADD", true, {0x1C40}, 1, S},
      {"Thumb LSL by register", true, {0x4088}, 1, S + I, 3},
      {"Thumb MUL, small", true, {0x4348}, 1, S + 1 * I},
      {"Thumb LDR", true, {0x6810, 0x1C40}, 2, S + N + I + S},
      {"Thumb STR", true, {0x6010, 0x1C40}, 2, 2 * N + S},
      {"Thumb PUSH {r0-r3, lr}", true, {0xB50F, 0x1C40}, 2, 4 * S + 2 * N + S},
      {"Thumb POP {r0, pc}", true, {0xBD01}, 1, 3 * S + 2 * N + I},
      {"Thumb B", true, {0xE000}, 1, 2 * S + N},
      {"Thumb BEQ not taken", true, {0xD000}, 1, S},
      {"Thumb BL pair", true, {0xF000, 0xF800}, 2, 3 * S + N},
      {"Thumb BX to ARM", true, {0x4720}, 1, 2 * S + N},
  };
  for (const TimingCase& k : cases) {
    Machine m;
    m.bus.nWait = kNWait;
    m.bus.sWait = kSWait;
    // A NOP just before the sequence leaves the fetch stream sequential.
    if (k.thumb) {
      uint32_t at = kCode;
      m.bus.poke16(kCode - 2, 0x46C0);
      for (uint32_t op : k.code) {
        m.bus.poke16(at, static_cast<uint16_t>(op));
        at += 2;
      }
      m.cpu.setCpsr(m.cpu.cpsr() | kThumbBit);
      m.cpu.setReg(15, kCode - 2);
    } else {
      uint32_t at = kCode;
      m.bus.poke32(kCode - 4, 0xE1A00000);
      for (uint32_t op : k.code) {
        m.bus.poke32(at, op);
        at += 4;
      }
      m.cpu.setReg(15, kCode - 4);
    }
    m.cpu.setReg(0, 0);
    m.cpu.setReg(1, k.r1);
    m.cpu.setReg(2, kData);
    m.cpu.setReg(3, kCode + 0x101);  // a Thumb target
    m.cpu.setReg(4, kCode + 0x100);  // an ARM target
    m.cpu.setReg(13, kData);
    m.bus.poke32(kData, kCode + 0x100);
    m.bus.poke32(kData + 4, kCode + 0x100);
    m.cpu.setCpsr(m.cpu.cpsr() & ~kFlagZ);
    m.cpu.step();
    uint64_t got = m.cyclesOf(k.steps);
    EXPECT_EQ(got, k.cycles) << k.text;
  }
}

TEST(CpuTiming, ResetAndInterruptEntryCostARefill) {
  Machine m;
  uint64_t before = m.cpu.cycles();
  m.cpu.reset();
  EXPECT_EQ(m.cpu.cycles() - before, 2u);  // N + S fill of the pipeline
  m.arm({0xE1A00000, 0xE1A00000});
  m.arm({0xE1A00000}, 0x18);
  m.cpu.setCpsr(kSystem);
  m.cpu.setReg(15, kCode);
  m.cpu.step();
  m.cpu.setIrq(true);
  // Entry (2S + 1N) then the handler's first instruction (1S).
  EXPECT_EQ(m.cyclesOf(1), 3u + 1u);
}

}  // namespace
}  // namespace sim::cpu::test
