// ARM7TDMI (ARMv4T) core: ARM and Thumb, seven modes with banked registers,
// cycle-approximate after the manual's S/N/I counts. Instruction handlers
// live in arm_ops.h and thumb_ops.h and are picked from tables built at
// compile time; memory cost comes from the bus alone.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sim/cpu/alu.h"
#include "sim/cpu/bus.h"
#include "sim/cpu/hooks.h"
#include "sim/cpu/profiler.h"

namespace sim::cpu {

template <class B> struct ArmOps;
template <class B> struct ThumbOps;

template <class B>
class Core {
 public:
  static constexpr unsigned kMaxBreakpoints = 64;
  static constexpr unsigned kMaxWatchpoints = 16;

  explicit Core(B& bus) : bus_(bus) {}

  // ARM7TDMI reset: Supervisor mode, ARM state, IRQ and FIQ masked, PC = 0,
  // including the cost of filling the pipeline.
  void reset();

  // Runs until cycles() reaches `deadline` (re-read every instruction, since
  // the bus may move it) or stop() is called. IRQ and FIQ are sampled
  // between instructions.
  void run(const uint64_t& deadline);

  // Takes a pending interrupt if there is one, then executes exactly one
  // instruction, ignoring breakpoints.
  void step();

  void stop() { stop_ = true; }
  bool stopped() const { return stop_; }

  void setIrq(bool level) { irqLine_ = level; updateAttention(); }
  void setFiq(bool level) { fiqLine_ = level; updateAttention(); }

  uint64_t cycles() const { return clock_; }
  uint64_t& clock() { return clock_; }

  // Register r0-r15 of the current mode; r15 is the next instruction.
  uint32_t reg(unsigned i) const { return r_[i & 15]; }
  void setReg(unsigned i, uint32_t v) { r_[i & 15] = v; }
  uint32_t pc() const { return r_[15]; }
  // The instruction being executed, during a bus access or a hook.
  uint32_t executingPc() const { return curPc_; }
  uint32_t cpsr() const { return cpsr_; }
  // Writes the whole CPSR, switching banks and state as the bits say.
  void setCpsr(uint32_t v) { writeCpsr(v & kPsrImplemented); }
  // SPSR of the current mode (the CPSR in User and System mode).
  uint32_t spsr() const;
  void setSpsr(uint32_t v);
  bool thumb() const { return thumb_; }
  unsigned mode() const { return cpsr_ & kModeMask; }

  // Register i as seen from `mode`, whatever the current mode is.
  uint32_t bankedReg(unsigned mode, unsigned i) const;
  void setBankedReg(unsigned mode, unsigned i, uint32_t v);
  uint32_t bankedSpsr(unsigned mode) const;

  // Hooks: each costs nothing on the instruction path until set.
  void setTraceHook(TraceHook fn, void* ctx);
  void setExceptionHook(ExceptionHook fn, void* ctx) { excHook_ = {fn, ctx}; }
  void setBreakHook(BreakHook fn, void* ctx) { breakHook_ = {fn, ctx}; }
  void setWatchHook(WatchHook fn, void* ctx) { watchHook_ = {fn, ctx}; }
  void setSelfBranchHook(SelfBranchHook fn, void* ctx);
  // What an attached profiler is fed: the stack pointer alone (the stack
  // check), or every call, return and exception as well (the profile).
  enum class Profile : uint8_t { StackOnly, Functions };
  void attachProfiler(Profiler* p, Profile what = Profile::Functions);

  // Breakpoints stop run() before the instruction at `addr` executes;
  // returns false when the table is full.
  bool addBreakpoint(uint32_t addr);
  void removeBreakpoint(uint32_t addr);
  void clearBreakpoints();
  // Watches data accesses to [lo, hi]; returns false when the table is full.
  bool addWatchpoint(uint32_t lo, uint32_t hi, bool onRead, bool onWrite);
  void clearWatchpoints();

  // Instructions executed and undefined encodings met since construction.
  uint64_t instructions() const { return instret_; }
  uint64_t undefinedCount() const { return undefCount_; }

 private:
  friend struct ArmOps<B>;
  friend struct ThumbOps<B>;

  enum Attention : uint32_t {
    kAttnInterrupt = 1,
    kAttnTrace = 2,
    kAttnBreak = 4,
    kAttnProfile = 8,
  };
  enum class Flow : uint8_t { Jump, Call, ExceptionReturn };
  struct Watchpoint {
    uint32_t lo, hi;
    bool onRead, onWrite;
  };

  static unsigned bankOf(unsigned mode);
  void switchBank(unsigned from, unsigned to);
  void writeCpsr(uint32_t v);
  void updateAttention();
  void setAttention(uint32_t bit, bool on);

  // Traced: the slow path's variant, which reports each fetched opcode.
  template <bool Traced> [[gnu::always_inline]] void executeOne();
  template <bool Traced> [[gnu::always_inline]] void executeArm();
  template <bool Traced> [[gnu::always_inline]] void executeThumb();
  bool slowPrologue(bool honourBreakpoints);
  void takeInterrupt();

  // Moves execution to `target` in the current state, paying the pipeline
  // refill (N then S fetch).
  void branchTo(uint32_t target, Flow flow = Flow::Jump);
  void reportFlow(uint32_t target, Flow flow);
  // Restores the CPSR from the current mode's SPSR (exception return).
  void restoreCpsrFromSpsr();
  void enterException(Exception kind, uint32_t returnAddr, uint32_t reportAddr);
  void undefined();
  void dataAbort();

  [[gnu::always_inline]] uint32_t load(uint32_t addr, unsigned bytes, bool seq) {
    uint32_t v = bus_.read(addr, bytes, seq, clock_);
    if (watchCount_ != 0 && addr + bytes - 1 - watchLo_ <= watchSpan_ + bytes - 1) [[unlikely]]
      if (mayWatch(addr, bytes)) checkWatch(addr, bytes, false, v);
    return v;
  }
  [[gnu::always_inline]] void store(uint32_t addr, unsigned bytes, uint32_t v, bool seq) {
    bus_.write(addr, bytes, v, seq, clock_);
    if (watchCount_ != 0 && addr + bytes - 1 - watchLo_ <= watchSpan_ + bytes - 1) [[unlikely]]
      if (mayWatch(addr, bytes)) checkWatch(addr, bytes, true, v);
  }
  // For an access that overlaps the hull: false when no watched granule
  // holds any of its bytes (an access spans at most two granules).
  bool mayWatch(uint32_t addr, unsigned bytes) const {
    if (!watchMapped_) return true;
    uint32_t last = addr + bytes - 1 - watchLo_;
    uint32_t first = addr < watchLo_ ? 0 : addr - watchLo_;
    last = std::min(last, watchSpan_);
    uint32_t a = first >> kWatchGranuleBits, b = last >> kWatchGranuleBits;
    return ((watchMap_[a / 64] >> (a % 64)) | (watchMap_[b / 64] >> (b % 64))) & 1;
  }
  void checkWatch(uint32_t addr, unsigned bytes, bool write, uint32_t v);
  void mapWatchpoints();
  // Takes the bus fault flag, clearing it.
  bool faulted() {
    bool f = bus_.fault;
    bus_.fault = false;
    return f;
  }

  uint32_t userReg(unsigned i) const;
  void setUserReg(unsigned i, uint32_t v);

  B& bus_;
  uint32_t r_[16] = {};
  uint32_t cpsr_ = kSupervisor | kIrqMask | kFiqMask;
  bool thumb_ = false;
  bool branched_ = false;
  bool seq_ = false;  // the next instruction fetch is sequential
  bool stop_ = false;
  bool irqLine_ = false;
  bool fiqLine_ = false;
  bool skipBreakOnce_ = false;
  uint32_t attention_ = 0;
  uint32_t hookBits_ = 0;
  bool flowHooks_ = false;
  uint32_t curPc_ = 0;  // address of the instruction executing
  uint64_t clock_ = 0;
  uint64_t instret_ = 0;
  uint64_t undefCount_ = 0;

  // Banks: 0 user/system, 1 FIQ, 2 IRQ, 3 Supervisor, 4 Abort, 5 Undefined.
  uint32_t bankSp_[6] = {};
  uint32_t bankLr_[6] = {};
  uint32_t bankSpsr_[6] = {};
  uint32_t userHi_[5] = {};  // r8-r12 of every mode but FIQ
  uint32_t fiqHi_[5] = {};

  Hook<TraceHook> traceHook_;
  Hook<ExceptionHook> excHook_;
  Hook<BreakHook> breakHook_;
  Hook<WatchHook> watchHook_;
  Hook<SelfBranchHook> selfHook_;
  Profiler* profiler_ = nullptr;
  Profiler* flowProfiler_ = nullptr;  // profiler_ when it takes the flow events
  // The profiler's stack bound for the current mode, kept here so that the
  // test before each instruction is one compare; refreshed on mode changes.
  // It may lag above the profiler's own, which only makes it ask again.
  uint32_t spBase_ = 0;
  uint64_t spBound_ = 0;
  uint32_t breakpoints_[kMaxBreakpoints] = {};
  unsigned breakCount_ = 0;
  Watchpoint watch_[kMaxWatchpoints] = {};
  unsigned watchCount_ = 0;
  // The hull of all watched ranges: most accesses miss it with one compare.
  uint32_t watchLo_ = 0xFFFFFFFF, watchSpan_ = 0;
  // Granules of the hull that a watchpoint touches, so that the accesses
  // between the watched ranges (the ring's neighbours) skip checkWatch.
  static constexpr unsigned kWatchGranuleBits = 4, kWatchGranules = 1024;
  uint64_t watchMap_[kWatchGranules / 64] = {};
  bool watchMapped_ = false;
};

}  // namespace sim::cpu

#include "sim/cpu/core_impl.h"
