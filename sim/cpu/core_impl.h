// Out-of-line members of Core: run loop, modes and banks, exceptions, hooks.
#pragma once

#include <algorithm>

#include "sim/cpu/arm_ops.h"
#include "sim/cpu/thumb_ops.h"

namespace sim::cpu {

template <class B>
void Core<B>::reset() {
  switchBank(cpsr_ & kModeMask, kSupervisor);
  cpsr_ = kSupervisor | kIrqMask | kFiqMask;
  thumb_ = false;
  stop_ = false;
  skipBreakOnce_ = false;
  curPc_ = 0;
  updateAttention();
  if (flowProfiler_ != nullptr) flowProfiler_->onReset(clock_);
  branchTo(0);
  branched_ = false;
  if (excHook_.fn != nullptr)
    excHook_.fn(excHook_.ctx, Exception::Reset, 0, kSupervisor);
}

template <class B>
void Core<B>::run(const uint64_t& deadline) {
  stop_ = false;
  while (clock_ < deadline && !stop_) {
    if ((attention_ & ~uint32_t{kAttnProfile}) != 0) [[unlikely]] {
      if (!slowPrologue(true)) break;
      if (clock_ >= deadline || stop_) break;
      executeOne<true>();
      continue;
    }
    // The profiler needs only the stack pointer before each instruction;
    // without one the bound is 0 and the test never holds, so that runs with
    // and without symbols share this one loop.
    skipBreakOnce_ = false;
    if (r_[13] - spBase_ < spBound_) [[unlikely]] {
      profiler_->onInstruction(cpsr_, r_[13]);
      spBound_ = profiler_->spBound(cpsr_);
    }
    executeOne<false>();
  }
}

template <class B>
void Core<B>::step() {
  stop_ = false;
  skipBreakOnce_ = true;
  if (attention_ != 0) slowPrologue(false);
  executeOne<true>();
}

// Interrupts, trace, breakpoints and profiling before an instruction; false
// when a breakpoint stops the run.
template <class B>
bool Core<B>::slowPrologue(bool honourBreakpoints) {
  if (attention_ & kAttnInterrupt) takeInterrupt();
  uint32_t pc = r_[15];
  if ((attention_ & kAttnBreak) && honourBreakpoints) {
    if (skipBreakOnce_) {
      skipBreakOnce_ = false;
    } else {
      for (unsigned i = 0; i < breakCount_; ++i) {
        if (breakpoints_[i] == pc) {
          skipBreakOnce_ = true;
          stop_ = true;
          if (breakHook_.fn != nullptr) breakHook_.fn(breakHook_.ctx, pc);
          return false;
        }
      }
    }
  } else {
    skipBreakOnce_ = false;
  }
  if (profiler_ != nullptr) profiler_->onInstruction(mode(), r_[13]);
  return true;
}

template <class B>
void Core<B>::takeInterrupt() {
  uint32_t next = r_[15];
  // Entry discards the instruction in decode: one cycle, then the refill.
  if (fiqLine_ && !(cpsr_ & kFiqMask)) {
    curPc_ = next;
    clock_ += 1;
    enterException(Exception::Fiq, next + 4, next);
  } else if (irqLine_ && !(cpsr_ & kIrqMask)) {
    curPc_ = next;
    clock_ += 1;
    enterException(Exception::Irq, next + 4, next);
  }
  branched_ = false;
}

template <class B>
template <bool Traced>
inline void Core<B>::executeOne() {
  if (thumb_) {
    executeThumb<Traced>();
  } else {
    executeArm<Traced>();
  }
  ++instret_;
}

template <class B>
template <bool Traced>
inline void Core<B>::executeArm() {
  uint32_t pc = r_[15];
  curPc_ = pc;
  uint32_t op = bus_.fetch(pc, 4, seq_, clock_);
  seq_ = true;
  if constexpr (Traced) {
    if (traceHook_.fn != nullptr) traceHook_.fn(traceHook_.ctx, pc, op, false);
  }
  if (bus_.fault) [[unlikely]] {
    bus_.fault = false;
    enterException(Exception::PrefetchAbort, pc + 4, pc);
    branched_ = false;
    return;
  }
  if (!conditionPasses(op >> 28, cpsr_)) {
    r_[15] = pc + 4;
    return;
  }
  r_[15] = pc + 8;
  ArmOps<B>::kTable[((op >> 16) & 0xFF0) | ((op >> 4) & 0xF)](*this, op);
  if (!branched_) r_[15] = pc + 4;
  branched_ = false;
}

template <class B>
template <bool Traced>
inline void Core<B>::executeThumb() {
  uint32_t pc = r_[15];
  curPc_ = pc;
  uint32_t op = bus_.fetch(pc, 2, seq_, clock_);
  seq_ = true;
  if constexpr (Traced) {
    if (traceHook_.fn != nullptr) traceHook_.fn(traceHook_.ctx, pc, op, true);
  }
  if (bus_.fault) [[unlikely]] {
    bus_.fault = false;
    enterException(Exception::PrefetchAbort, pc + 4, pc);
    branched_ = false;
    return;
  }
  r_[15] = pc + 4;
  ThumbOps<B>::kTable[(op >> 6) & 0x3FF](*this, op);
  if (!branched_) r_[15] = pc + 2;
  branched_ = false;
}

template <class B>
void Core<B>::branchTo(uint32_t target, Flow flow) {
  target &= thumb_ ? ~1u : ~3u;
  // Without the profile only a branch to itself is news to a hook.
  if (flowHooks_ && (target == curPc_ || flowProfiler_ != nullptr)) [[unlikely]]
    reportFlow(target, flow);
  r_[15] = target;
  branched_ = true;
  unsigned width = thumb_ ? 2 : 4;
  if constexpr (requires { bus_.refill(target, width, clock_); }) {
    bus_.refill(target, width, clock_);
  } else {
    bus_.fetch(target, width, false, clock_);
    bus_.fetch(target + width, width, true, clock_);
  }
  // A bad target aborts when its instruction is fetched to execute.
  bus_.fault = false;
  seq_ = true;
}

// Tells the self-branch hook and the profiler of a change of flow.
template <class B>
void Core<B>::reportFlow(uint32_t target, Flow flow) {
  if (target == curPc_ && selfHook_.fn != nullptr)
    selfHook_.fn(selfHook_.ctx, curPc_);
  if (flowProfiler_ != nullptr) {
    switch (flow) {
      case Flow::Call:
        flowProfiler_->onCall(target, r_[14] & ~1u, clock_);
        break;
      case Flow::Jump:
        flowProfiler_->onJump(target, r_[14] & ~1u, clock_);
        break;
      case Flow::ExceptionReturn:
        flowProfiler_->onExceptionReturn(target, clock_);
        break;
    }
  }
}

template <class B>
unsigned Core<B>::bankOf(unsigned mode) {
  switch (mode) {
    case kFiq: return 1;
    case kIrq: return 2;
    case kSupervisor: return 3;
    case kAbort: return 4;
    case kUndefined: return 5;
    default: return 0;
  }
}

template <class B>
void Core<B>::switchBank(unsigned from, unsigned to) {
  unsigned a = bankOf(from), b = bankOf(to);
  if (a == b) return;
  bankSp_[a] = r_[13];
  bankLr_[a] = r_[14];
  if (a == 1) {
    for (unsigned i = 0; i < 5; ++i) {
      fiqHi_[i] = r_[8 + i];
      r_[8 + i] = userHi_[i];
    }
  } else if (b == 1) {
    for (unsigned i = 0; i < 5; ++i) {
      userHi_[i] = r_[8 + i];
      r_[8 + i] = fiqHi_[i];
    }
  }
  r_[13] = bankSp_[b];
  r_[14] = bankLr_[b];
}

// Writes the CPSR; a mode field that names no mode keeps the old mode, as
// the core would otherwise have no register bank to run on.
template <class B>
void Core<B>::writeCpsr(uint32_t v) {
  unsigned newMode = v & kModeMask;
  if (!validMode(newMode)) {
    newMode = cpsr_ & kModeMask;
    v = (v & ~kModeMask) | newMode;
  }
  switchBank(cpsr_ & kModeMask, newMode);
  cpsr_ = v & kPsrImplemented;
  thumb_ = (v & kThumbBit) != 0;
  updateAttention();
}

template <class B>
uint32_t Core<B>::spsr() const {
  unsigned b = bankOf(mode());
  return b == 0 ? cpsr_ : bankSpsr_[b];
}

template <class B>
void Core<B>::setSpsr(uint32_t v) {
  unsigned b = bankOf(mode());
  if (b != 0) bankSpsr_[b] = v & kPsrImplemented;
}

template <class B>
uint32_t Core<B>::bankedSpsr(unsigned m) const {
  unsigned b = bankOf(m);
  return b == 0 ? 0 : bankSpsr_[b];
}

template <class B>
uint32_t Core<B>::bankedReg(unsigned m, unsigned i) const {
  i &= 15;
  unsigned cur = bankOf(mode()), want = bankOf(m);
  if (i < 8 || i == 15 || cur == want) return r_[i];
  if (i < 13) {
    if ((cur == 1) == (want == 1)) return r_[i];
    return want == 1 ? fiqHi_[i - 8] : userHi_[i - 8];
  }
  return i == 13 ? bankSp_[want] : bankLr_[want];
}

template <class B>
void Core<B>::setBankedReg(unsigned m, unsigned i, uint32_t v) {
  i &= 15;
  unsigned cur = bankOf(mode()), want = bankOf(m);
  if (i < 8 || i == 15 || cur == want) {
    r_[i] = v;
  } else if (i < 13) {
    if ((cur == 1) == (want == 1)) {
      r_[i] = v;
    } else if (want == 1) {
      fiqHi_[i - 8] = v;
    } else {
      userHi_[i - 8] = v;
    }
  } else if (i == 13) {
    bankSp_[want] = v;
  } else {
    bankLr_[want] = v;
  }
}

template <class B>
uint32_t Core<B>::userReg(unsigned i) const {
  return bankedReg(kUser, i);
}

template <class B>
void Core<B>::setUserReg(unsigned i, uint32_t v) {
  setBankedReg(kUser, i, v);
}

template <class B>
void Core<B>::restoreCpsrFromSpsr() {
  unsigned b = bankOf(mode());
  // User and System mode have no SPSR: the CPSR stays as it is.
  if (b != 0) writeCpsr(bankSpsr_[b]);
}

template <class B>
void Core<B>::enterException(Exception kind, uint32_t returnAddr,
                             uint32_t reportAddr) {
  static constexpr struct {
    uint32_t vector;
    unsigned mode;
  } kEntry[] = {{0x00, kSupervisor}, {0x04, kUndefined}, {0x08, kSupervisor},
                {0x0C, kAbort},      {0x10, kAbort},     {0x18, kIrq},
                {0x1C, kFiq}};
  auto e = kEntry[static_cast<unsigned>(kind)];
  uint32_t old = cpsr_;
  uint32_t mask = kIrqMask | (kind == Exception::Fiq ? kFiqMask : 0);
  writeCpsr((old & ~(kModeMask | kThumbBit)) | e.mode | mask);
  bankSpsr_[bankOf(e.mode)] = old;
  r_[14] = returnAddr;
  if (flowProfiler_ != nullptr)
    flowProfiler_->onException(e.vector, returnAddr, reportAddr, clock_);
  bool hooks = flowHooks_;
  flowHooks_ = false;  // the entry is reported above, not as a jump
  branchTo(e.vector);
  flowHooks_ = hooks;
  if (excHook_.fn != nullptr) excHook_.fn(excHook_.ctx, kind, reportAddr, e.mode);
}

template <class B>
void Core<B>::undefined() {
  ++undefCount_;
  clock_ += 1;
  enterException(Exception::Undefined, curPc_ + (thumb_ ? 2 : 4), curPc_);
}

template <class B>
void Core<B>::dataAbort() {
  enterException(Exception::DataAbort, curPc_ + 8, curPc_);
}

template <class B>
void Core<B>::updateAttention() {
  bool pending = (irqLine_ && !(cpsr_ & kIrqMask)) ||
                 (fiqLine_ && !(cpsr_ & kFiqMask));
  attention_ = hookBits_ | (pending ? uint32_t{kAttnInterrupt} : 0u);
  spBase_ = profiler_ != nullptr ? profiler_->spBase() : 0;
  spBound_ = profiler_ != nullptr ? profiler_->spBound(cpsr_) : 0;
}

template <class B>
void Core<B>::setAttention(uint32_t bit, bool on) {
  hookBits_ = on ? (hookBits_ | bit) : (hookBits_ & ~bit);
  flowHooks_ = flowProfiler_ != nullptr || selfHook_.fn != nullptr;
  updateAttention();
}

template <class B>
void Core<B>::setTraceHook(TraceHook fn, void* ctx) {
  traceHook_ = {fn, ctx};
  setAttention(kAttnTrace, fn != nullptr);
}

template <class B>
void Core<B>::setSelfBranchHook(SelfBranchHook fn, void* ctx) {
  selfHook_ = {fn, ctx};
  setAttention(0, false);
}

template <class B>
void Core<B>::attachProfiler(Profiler* p, Profile what) {
  profiler_ = p;
  flowProfiler_ = what == Profile::Functions ? p : nullptr;
  setAttention(kAttnProfile, p != nullptr);
  if (flowProfiler_ != nullptr) {
    p->setResultRegister(&r_[0]);
    p->onAttach(r_[15], clock_);
  }
}

template <class B>
bool Core<B>::addBreakpoint(uint32_t addr) {
  for (unsigned i = 0; i < breakCount_; ++i)
    if (breakpoints_[i] == addr) return true;
  if (breakCount_ == kMaxBreakpoints) return false;
  breakpoints_[breakCount_++] = addr;
  setAttention(kAttnBreak, true);
  return true;
}

template <class B>
void Core<B>::removeBreakpoint(uint32_t addr) {
  for (unsigned i = 0; i < breakCount_; ++i) {
    if (breakpoints_[i] == addr) {
      breakpoints_[i] = breakpoints_[--breakCount_];
      break;
    }
  }
  setAttention(kAttnBreak, breakCount_ != 0);
}

template <class B>
void Core<B>::clearBreakpoints() {
  breakCount_ = 0;
  setAttention(kAttnBreak, false);
}

template <class B>
bool Core<B>::addWatchpoint(uint32_t lo, uint32_t hi, bool onRead,
                            bool onWrite) {
  if (watchCount_ == kMaxWatchpoints) return false;
  watch_[watchCount_++] = {lo, hi, onRead, onWrite};
  uint32_t top = watchCount_ == 1 ? hi : std::max(hi, watchLo_ + watchSpan_);
  watchLo_ = std::min(lo, watchLo_);
  watchSpan_ = top - watchLo_;
  mapWatchpoints();
  return true;
}

template <class B>
void Core<B>::clearWatchpoints() {
  watchCount_ = 0;
  watchLo_ = 0xFFFFFFFF;
  watchSpan_ = 0;
  mapWatchpoints();
}

// Marks the granules of the hull that some watchpoint touches; a hull too
// wide for the map leaves every access inside it to checkWatch.
template <class B>
void Core<B>::mapWatchpoints() {
  for (uint64_t& w : watchMap_) w = 0;
  watchMapped_ = watchCount_ != 0 && (watchSpan_ >> kWatchGranuleBits) < kWatchGranules;
  if (!watchMapped_) return;
  for (unsigned i = 0; i < watchCount_; ++i) {
    uint32_t lo = std::max(watch_[i].lo, watchLo_) - watchLo_;
    uint32_t hi = watch_[i].hi - watchLo_;
    if (watch_[i].hi < watchLo_ || lo > hi) continue;
    for (uint32_t g = lo >> kWatchGranuleBits; g <= (hi >> kWatchGranuleBits); ++g)
      watchMap_[g / 64] |= uint64_t{1} << (g % 64);
  }
}

template <class B>
void Core<B>::checkWatch(uint32_t addr, unsigned bytes, bool write,
                         uint32_t v) {
  uint32_t last = addr + bytes - 1;
  for (unsigned i = 0; i < watchCount_; ++i) {
    const Watchpoint& w = watch_[i];
    if ((write ? w.onWrite : w.onRead) && addr <= w.hi && last >= w.lo) {
      if (watchHook_.fn != nullptr)
        watchHook_.fn(watchHook_.ctx, curPc_, addr, bytes, write, v);
      return;
    }
  }
}

}  // namespace sim::cpu
