// Cycles per function, inclusive of callees, from a symbol table, and the
// deepest stack pointer seen per mode. The core feeds it control-flow events
// only while it is attached.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::cpu {

struct FunctionSymbol {
  std::string name;
  uint32_t start = 0;  // Thumb bit already cleared
  uint32_t size = 0;
};

struct FunctionStats {
  std::string name;
  uint32_t start = 0;
  uint32_t size = 0;
  uint64_t inclusive = 0;  // cycles inside, callees included
  uint64_t work = 0;       // inclusive, less what interrupts took meanwhile
  uint64_t self = 0;       // cycles inside, callees excluded
  uint64_t calls = 0;
  uint64_t worst = 0;      // longest single activation, callees included
  uint64_t productive = 0; // work of the calls that returned a non-zero result
};

class Profiler {
 public:
  static constexpr unsigned kMaxDepth = 256;

  explicit Profiler(std::vector<FunctionSymbol> functions);

  // Events from the core.
  void onAttach(uint32_t pc, uint64_t now);
  void onReset(uint64_t now);
  // Called before every instruction: kept inline, it is on the hot path.
  void onInstruction(unsigned mode, uint32_t sp) {
    mode &= 31;
    uint32_t off = sp - spLo_;
    if (off < spBound_[mode]) [[unlikely]] {
      spBound_[mode] = off;
      lowestSp_[mode] = sp;
      spSeen_[mode] = true;
    }
  }
  void onCall(uint32_t target, uint32_t returnAddr, uint64_t now);
  // Where the core keeps r0, read when a call returns: a polling call that
  // found nothing to do (a result of 0) is waiting, not work.
  void setResultRegister(const uint32_t* r0) { result_ = r0; }
  // Most jumps are branches inside the running function: one compare.
  void onJump(uint32_t target, uint32_t lr, uint64_t now) {
    if (target - innerLo_ < innerSpan_) return;
    jump(target, lr, now);
  }
  void onException(uint32_t vector, uint32_t returnAddr, uint32_t at,
                   uint64_t now);
  void onExceptionReturn(uint32_t target, uint64_t now);

  // Per-function figures up to `now`, open frames counted as if they ended
  // now; functions never entered are left out. Sorted by inclusive cycles.
  std::vector<FunctionStats> stats(uint64_t now) const;

  // Only stack pointers inside [lo, hi] count for lowestSp: before the reset
  // code sets a mode's stack pointer it holds whatever reset left there.
  // Set it before the profiler is attached: the core keeps a copy.
  void setStackWindow(uint32_t lo, uint32_t hi);
  // An SP whose offset from spBase() is below spBound(mode) is news to
  // onInstruction; any other it ignores.
  uint32_t spBase() const { return spLo_; }
  uint64_t spBound(unsigned mode) const { return spBound_[mode & 31]; }

  // Lowest SP seen in `mode` (CPSR mode bits); false if never seen.
  bool lowestSp(unsigned mode, uint32_t& sp) const;

 private:
  struct Frame {
    int function;         // index into functions_, or -1 when unknown
    uint32_t returnAddr;  // where the caller resumes
    uint64_t start;
    bool exception;
    uint64_t interrupted = 0;  // cycles exception frames above it took
  };
  struct Totals {
    uint64_t inclusive = 0, work = 0, self = 0, calls = 0, worst = 0, productive = 0;
    unsigned active = 0;
  };

  int find(uint32_t addr) const {
    if ((addr >> 1) < index_.size()) return index_[addr >> 1];
    return search(addr);
  }
  int search(uint32_t addr) const;
  void push(int function, uint32_t returnAddr, bool exception, uint64_t now);
  // Leaves refreshTop() to the caller, which may pop several frames.
  void pop(uint64_t now);
  void charge(uint64_t now);
  void jump(uint32_t target, uint32_t lr, uint64_t now);
  // Recomputes the inner range of the frame on top after the stack changed.
  void refreshTop();
  void resetBounds();

  std::vector<FunctionSymbol> functions_;  // sorted by start
  // The function of every halfword of the low address space (the flash), so
  // that the per-branch look-up is one load; higher addresses are searched.
  static constexpr uint32_t kIndexedBytes = 64 * 1024;
  std::vector<int16_t> index_;
  std::vector<Totals> totals_;             // one more: the unknown bucket
  std::vector<Frame> stack_;
  uint64_t last_ = 0;
  uint32_t lowestSp_[32] = {};
  bool spSeen_[32] = {};
  uint32_t spLo_ = 0, spHi_ = 0xFFFFFFFF;
  // Per mode: an SP whose offset from spLo_ is below this is a new lowest
  // inside the window (the window's size plus one while none was seen).
  uint64_t spBound_[32] = {};
  // Targets in [innerLo_, innerLo_ + innerSpan_) are branches inside the
  // function on top, past its first byte, when it is not recursing.
  uint32_t innerLo_ = 0, innerSpan_ = 0;
  const uint32_t* result_ = nullptr;
};

}  // namespace sim::cpu
