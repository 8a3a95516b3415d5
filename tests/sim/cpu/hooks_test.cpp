// The run loop and the debugger's hooks: deadlines, stop, single step,
// breakpoints, watchpoints, tracing and the branch-to-self detector.
#include <gtest/gtest.h>

#include <vector>

#include "tests/sim/cpu/machine.h"

namespace sim::cpu::test {
namespace {

// A bus that moves the run deadline when code writes to a mailbox, as the
// chip's scheduler does when a peripheral access schedules an event.
struct SchedulingBus : FlatBus {
  SchedulingBus() : FlatBus(kMemory) {}
  uint64_t* deadline = nullptr;
  void write(uint32_t addr, unsigned bytes, uint32_t v, bool seq, uint64_t& now) {
    FlatBus::write(addr, bytes, v, seq, now);
    if (addr == kData && deadline != nullptr) *deadline = now + v;
  }
};

TEST(CpuRun, DeadlineIsReReadEveryInstruction) {
  SchedulingBus bus;
  Core<SchedulingBus> cpu(bus);
  cpu.reset();
  // loop: STR r0, [r1]; ADD r2, r2, #1; B loop
  uint32_t code[] = {0xE5810000, 0xE2822001, 0xEAFFFFFC};
  for (unsigned i = 0; i < 3; ++i) bus.poke32(kCode + 4 * i, code[i]);
  cpu.setReg(15, kCode);
  cpu.setReg(0, 1);  // the store pulls the deadline in to one cycle on
  cpu.setReg(1, kData);
  uint64_t deadline = 1000000;
  bus.deadline = &deadline;
  cpu.run(deadline);
  EXPECT_EQ(cpu.pc(), kCode + 8);  // STR, then ADD uses the last cycle
  EXPECT_GE(cpu.cycles(), deadline);
  EXPECT_EQ(cpu.reg(2), 1u);
}

void stopOnSwi(void* ctx, Exception kind, uint32_t, unsigned) {
  if (kind == Exception::Swi) static_cast<Core<FlatBus>*>(ctx)->stop();
}

TEST(CpuRun, StopFromAHookEndsTheRun) {
  Machine m;
  m.startArm({0xE2800001, 0xEF000000, 0xE2800001});
  m.cpu.setExceptionHook(stopOnSwi, &m.cpu);
  uint64_t deadline = 1000;
  m.cpu.run(deadline);
  EXPECT_EQ(m.cpu.pc(), 0x08u);
  EXPECT_EQ(m.cpu.instructions(), 2u);
}

struct Log {
  std::vector<uint32_t> pcs;
  std::vector<uint32_t> watched;
  unsigned selfBranches = 0;
};

void onTrace(void* ctx, uint32_t pc, uint32_t, bool) {
  static_cast<Log*>(ctx)->pcs.push_back(pc);
}
void onBreak(void* ctx, uint32_t pc) { static_cast<Log*>(ctx)->pcs.push_back(pc); }
void onWatch(void* ctx, uint32_t, uint32_t addr, unsigned, bool write, uint32_t v) {
  static_cast<Log*>(ctx)->watched.push_back(addr ^ (write ? 0x80000000 : 0) ^ v);
}
void onSelf(void* ctx, uint32_t) { ++static_cast<Log*>(ctx)->selfBranches; }

TEST(CpuDebug, BreakpointStopsBeforeAndResumesPast) {
  Machine m;
  Log log;
  m.startArm({0xE2800001, 0xE2800001, 0xE2800001, 0xEAFFFFFE});
  m.cpu.setBreakHook(onBreak, &log);
  m.cpu.addBreakpoint(kCode + 8);
  uint64_t deadline = 1000;
  m.cpu.run(deadline);
  EXPECT_EQ(m.cpu.pc(), kCode + 8);
  EXPECT_EQ(m.cpu.reg(0), 2u);
  EXPECT_EQ(log.pcs, std::vector<uint32_t>{kCode + 8});
  m.cpu.run(deadline);  // continues over the breakpoint it stopped at
  EXPECT_EQ(m.cpu.reg(0), 3u);
  EXPECT_GE(m.cpu.cycles(), deadline);
}

TEST(CpuDebug, SingleStepRunsExactlyOneInstruction) {
  Machine m;
  m.startThumb({0x3001, 0x3001, 0x3001});  // ADDS r0, #1
  m.cpu.addBreakpoint(kCode);
  m.cpu.step();
  EXPECT_EQ(m.cpu.reg(0), 1u);
  EXPECT_EQ(m.cpu.pc(), kCode + 2);
  m.cpu.step();
  EXPECT_EQ(m.cpu.instructions(), 2u);
}

TEST(CpuDebug, WatchpointsSeeReadsAndWritesInRange) {
  Machine m;
  Log log;
  m.startArm({0xE5810000,    // STR r0, [r1]
              0xE5912004,    // LDR r2, [r1, #4]
              0xE5D12008});  // LDRB r2, [r1, #8]: outside the range
  m.cpu.setWatchHook(onWatch, &log);
  m.cpu.addWatchpoint(kData, kData + 7, true, true);
  m.cpu.setReg(0, 0x55);
  m.cpu.setReg(1, kData);
  m.steps(3);
  ASSERT_EQ(log.watched.size(), 2u);
  EXPECT_EQ(log.watched[0], (kData | 0x80000000) ^ 0x55);
  EXPECT_EQ(log.watched[1], kData + 4);
}

// Accesses between and beside watched ranges, inside their hull or
// straddling its edges, each reported only when it touches a range that
// watches its direction; the same with a hull too wide for the granule map.
TEST(CpuDebug, WatchpointsReportExactlyTheAccessesTheyCover) {
  constexpr uint32_t kStr = 0xE5810000, kStrb = 0xE5C10000, kLdr = 0xE5912000,
                     kLdrb = 0xE5D12000;
  struct Case {
    uint32_t op, offset;
    size_t hits;
  } const near[] = {
      {kStr, 0x0C, 0},    // just below the write-only pair
      {kStr, 0x0E, 1},    // starts below the hull, ends on the pair
      {kStrb, 0x11, 1},   {kLdrb, 0x10, 0},  // the pair ignores reads
      {kStrb, 0x12, 0},   // beside the pair, in its granule
      {kStr, 0x80, 0},    // between the ranges
      {kLdr, 0xFC, 0},    {kLdr, 0xFE, 1},   // across into the block
      {kLdr, 0x10C, 1},   {kStrb, 0x10F, 1},
      {kStr, 0x110, 0},   // past the hull
  };
  for (const Case& c : near) {
    Machine m;
    Log log;
    m.startArm({c.op});
    m.cpu.setWatchHook(onWatch, &log);
    m.cpu.addWatchpoint(kData + 0x10, kData + 0x11, false, true);
    m.cpu.addWatchpoint(kData + 0x100, kData + 0x10F, true, true);
    m.cpu.setReg(1, kData + c.offset);
    m.steps(1);
    EXPECT_EQ(log.watched.size(), c.hits) << std::hex << c.op << " at +" << c.offset;
  }
  struct Case const wide[] = {{kStr, 0x8000, 0}, {kLdrb, 0x10003, 1}, {kStrb, 0x4, 0}};
  for (const Case& c : wide) {
    Machine m;
    Log log;
    m.startArm({c.op});
    m.cpu.setWatchHook(onWatch, &log);
    m.cpu.addWatchpoint(kData, kData + 3, false, true);
    m.cpu.addWatchpoint(kData + 0x10000, kData + 0x10003, true, false);
    m.cpu.setReg(1, kData + c.offset);
    m.steps(1);
    EXPECT_EQ(log.watched.size(), c.hits) << std::hex << c.op << " at +" << c.offset;
  }
}

TEST(CpuDebug, TraceSeesEveryInstructionAndSelfBranchIsReported) {
  Machine m;
  Log log;
  m.startArm({0xE1A00000, 0xEAFFFFFE});  // NOP; B .
  m.cpu.setTraceHook(onTrace, &log);
  m.cpu.setSelfBranchHook(onSelf, &log);
  m.steps(4);
  EXPECT_EQ(log.pcs, (std::vector<uint32_t>{kCode, kCode + 4, kCode + 4, kCode + 4}));
  EXPECT_EQ(log.selfBranches, 3u);

  Machine t;  // Thumb B . too
  t.startThumb({0xE7FE});
  t.cpu.setSelfBranchHook(onSelf, &log);
  t.steps(1);
  EXPECT_EQ(log.selfBranches, 4u);
}

}  // namespace
}  // namespace sim::cpu::test
