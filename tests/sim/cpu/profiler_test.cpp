// The profiler's call tracking on a hand-made event stream: calls, returns
// found by address, recursion counted once, tail calls, exceptions.
#include <gtest/gtest.h>

#include "sim/cpu/profiler.h"

namespace sim::cpu {
namespace {

const FunctionStats* byName(const std::vector<FunctionStats>& s, const char* n) {
  for (const FunctionStats& f : s)
    if (f.name == n) return &f;
  return nullptr;
}

TEST(CpuProfiler, CallsReturnsRecursionTailCallsAndInterrupts) {
  Profiler p({{"a", 0x100, 0x100}, {"b", 0x200, 0x100}, {"c", 0x300, 0x100},
              {"irq", 0x400, 0x100}});
  p.onAttach(0x100, 0);
  p.onCall(0x200, 0x150, 10);                // a -> b
  p.onCall(0x200, 0x250, 20);                // b -> b
  p.onJump(0x250, 0x250, 30);                // inner b returns
  p.onException(0x400, 0x264, 0x260, 32);    // interrupt inside b
  p.onExceptionReturn(0x260, 36);
  p.onJump(0x300, 0x150, 40);                // b tail-calls c (LR is a's)
  p.onJump(0x150, 0x150, 50);                // c returns to a
  auto s = p.stats(60);
  const FunctionStats* a = byName(s, "a");
  const FunctionStats* b = byName(s, "b");
  const FunctionStats* c = byName(s, "c");
  const FunctionStats* irq = byName(s, "irq");
  ASSERT_TRUE(a && b && c && irq);
  EXPECT_EQ(b->calls, 2u);
  EXPECT_EQ(b->inclusive, 30u);  // 10..40 once, not 10..40 plus 20..30
  EXPECT_EQ(b->self, 26u);       // less the interrupt's 4
  EXPECT_EQ(c->calls, 1u);
  EXPECT_EQ(c->inclusive, 10u);
  EXPECT_EQ(irq->inclusive, 4u);
  EXPECT_EQ(a->inclusive, 60u);
  EXPECT_EQ(a->self, 20u);  // 0..10 and 50..60
  uint64_t total = 0;
  for (const FunctionStats& f : s) total += f.self;
  EXPECT_EQ(total, 60u);
}

// The longest single call, as the worst tick of a sequencer is read.
TEST(CpuProfiler, WorstSingleCallIsTheLongestOuterActivation) {
  Profiler p({{"a", 0x100, 0x100}, {"b", 0x200, 0x100}});
  p.onAttach(0x100, 0);
  p.onCall(0x200, 0x150, 10);  // 10..14
  p.onJump(0x150, 0x150, 14);
  p.onCall(0x200, 0x160, 20);  // 20..45, calling itself inside
  p.onCall(0x200, 0x250, 25);
  p.onJump(0x250, 0x250, 40);
  p.onJump(0x160, 0x160, 45);
  p.onCall(0x200, 0x170, 50);  // still open at 53
  auto s = p.stats(53);
  const FunctionStats* b = byName(s, "b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->worst, 25u);
  EXPECT_EQ(b->inclusive, 4u + 25u + 3u);
}

// A polling call that returns 0 found nothing to do; only the calls that
// returned a result count as productive, net of the interrupts inside them.
TEST(CpuProfiler, ProductiveCallsAreThoseWithANonZeroResult) {
  Profiler p({{"loop", 0x100, 0x100}, {"mix", 0x200, 0x100}, {"irq", 0x400, 0x100}});
  uint32_t r0 = 0;
  p.setResultRegister(&r0);
  p.onAttach(0x100, 0);
  p.onCall(0x200, 0x150, 10);  // 10..13, nothing to do
  p.onJump(0x150, 0x150, 13);
  p.onCall(0x200, 0x150, 20);  // 20..60, mixes, with a 5-cycle interrupt
  p.onException(0x400, 0x210, 0x20C, 30);
  p.onExceptionReturn(0x20C, 35);
  r0 = 128;
  p.onJump(0x150, 0x150, 60);
  r0 = 0;
  p.onCall(0x200, 0x150, 70);  // 70..72, nothing again
  p.onJump(0x150, 0x150, 72);
  const FunctionStats* mix = byName(p.stats(80), "mix");
  ASSERT_TRUE(mix);
  EXPECT_EQ(mix->work, 3u + 35u + 2u);
  EXPECT_EQ(mix->productive, 35u);
}

TEST(CpuProfiler, LowestStackPointerPerModeInsideTheWindow) {
  Profiler p({});
  p.setStackWindow(0x40000000, 0x40001FFF);
  p.onInstruction(0x1F, 0);  // before the reset code sets it
  p.onInstruction(0x1F, 0x40001F00);
  p.onInstruction(0x1F, 0x40001E80);
  p.onInstruction(0x1F, 0x40001F80);
  p.onInstruction(0x12, 0x40001FE0);
  uint32_t sp = 0;
  ASSERT_TRUE(p.lowestSp(0x1F, sp));
  EXPECT_EQ(sp, 0x40001E80u);
  ASSERT_TRUE(p.lowestSp(0x12, sp));
  EXPECT_EQ(sp, 0x40001FE0u);
  EXPECT_FALSE(p.lowestSp(0x11, sp));
}

}  // namespace
}  // namespace sim::cpu
