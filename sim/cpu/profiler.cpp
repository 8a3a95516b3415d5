#include "sim/cpu/profiler.h"

#include <algorithm>

namespace sim::cpu {

Profiler::Profiler(std::vector<FunctionSymbol> functions)
    : functions_(std::move(functions)) {
  std::sort(functions_.begin(), functions_.end(),
            [](const FunctionSymbol& a, const FunctionSymbol& b) {
              return a.start < b.start;
            });
  resetBounds();
  totals_.resize(functions_.size() + 1);
  stack_.reserve(kMaxDepth);
  if (functions_.size() < 0x7FFF) {
    std::vector<int16_t> index(kIndexedBytes / 2);
    for (uint32_t a = 0; a < kIndexedBytes; a += 2) index[a / 2] = static_cast<int16_t>(search(a));
    index_ = std::move(index);
  }
}

void Profiler::setStackWindow(uint32_t lo, uint32_t hi) {
  spLo_ = lo;
  spHi_ = hi;
  resetBounds();
}

// Derives each mode's stack bound from the window and the lowest SP seen.
void Profiler::resetBounds() {
  uint64_t span = uint64_t{spHi_ - spLo_} + 1;
  for (unsigned m = 0; m < 32; ++m) {
    if (!spSeen_[m]) spBound_[m] = span;
    else if (lowestSp_[m] < spLo_) spBound_[m] = 0;
    else spBound_[m] = std::min<uint64_t>(lowestSp_[m] - spLo_, span);
  }
}

void Profiler::refreshTop() {
  innerLo_ = innerSpan_ = 0;
  if (stack_.empty() || stack_.back().function < 0) return;
  int f = stack_.back().function;
  const FunctionSymbol& top = functions_[static_cast<size_t>(f)];
  bool recursive = stack_.size() > 1 && stack_[stack_.size() - 2].function == f;
  if (top.size > 1 && !recursive) {
    innerLo_ = top.start + 1;
    innerSpan_ = top.size - 1;
  }
}

// Index of the function holding `addr`, or -1.
int Profiler::search(uint32_t addr) const {
  auto it = std::upper_bound(
      functions_.begin(), functions_.end(), addr,
      [](uint32_t a, const FunctionSymbol& f) { return a < f.start; });
  if (it == functions_.begin()) return -1;
  --it;
  uint32_t size = it->size == 0 ? 1 : it->size;
  if (addr - it->start >= size) return -1;
  return static_cast<int>(it - functions_.begin());
}

// Gives the cycles since the last event to the function on top.
void Profiler::charge(uint64_t now) {
  if (!stack_.empty()) {
    int f = stack_.back().function;
    totals_[f < 0 ? functions_.size() : static_cast<size_t>(f)].self +=
        now - last_;
  }
  last_ = now;
}

void Profiler::push(int function, uint32_t returnAddr, bool exception,
                    uint64_t now) {
  // A runaway recursion past the depth limit folds into the deepest frame.
  if (stack_.size() == kMaxDepth) return;
  stack_.push_back({function, returnAddr, now, exception});
  Totals& t = totals_[function < 0 ? functions_.size()
                                   : static_cast<size_t>(function)];
  ++t.calls;
  ++t.active;
  refreshTop();
}

void Profiler::pop(uint64_t now) {
  Frame f = stack_.back();
  stack_.pop_back();
  Totals& t = totals_[f.function < 0 ? functions_.size()
                                     : static_cast<size_t>(f.function)];
  // Recursion counts once: only the outermost activation adds its time.
  if (--t.active == 0) {
    t.inclusive += now - f.start;
    t.work += now - f.start - f.interrupted;
    t.worst = std::max(t.worst, now - f.start);
    if (!f.exception && result_ != nullptr && *result_ != 0)
      t.productive += now - f.start - f.interrupted;
  }
  // An interrupt's time is taken from every frame it interrupted.
  if (f.exception) {
    for (size_t i = stack_.size(); i-- > 0 && !stack_[i].exception;)
      stack_[i].interrupted += now - f.start;
  }
}

void Profiler::onAttach(uint32_t pc, uint64_t now) {
  stack_.clear();
  refreshTop();
  last_ = now;
  push(find(pc), 0xFFFFFFFF, false, now);
}

void Profiler::onReset(uint64_t now) {
  charge(now);
  while (!stack_.empty()) pop(now);
  push(find(0), 0xFFFFFFFF, false, now);
}


void Profiler::onCall(uint32_t target, uint32_t returnAddr, uint64_t now) {
  charge(now);
  push(find(target), returnAddr, false, now);
}

// A jump is a return when it lands where a frame resumes its caller, a call
// when it enters a function at its start with a fresh return address in LR
// (the interworking call idiom), a tail call when it enters a function start
// otherwise, and a plain branch inside a function when none of these.
// Unless the function on top called itself, a return never lands inside it
// (it lands in the caller): onJump has already let those branches go.
void Profiler::jump(uint32_t target, uint32_t lr, uint64_t now) {
  charge(now);
  for (size_t i = stack_.size(); i-- > 1;) {
    if (stack_[i].exception) break;
    if (stack_[i].returnAddr == target) {
      while (stack_.size() > i) pop(now);
      refreshTop();
      return;
    }
  }
  int f = find(target);
  if (f < 0 || functions_[static_cast<size_t>(f)].start != target) return;
  if (!stack_.empty() && stack_.back().function == f) return;
  if (stack_.empty() || stack_.back().returnAddr != lr) {
    push(f, lr, false, now);
    return;
  }
  Frame top = stack_.back();
  pop(now);
  push(f, top.returnAddr, top.exception, now);
}

void Profiler::onException(uint32_t vector, uint32_t returnAddr, uint32_t,
                           uint64_t now) {
  charge(now);
  push(find(vector), returnAddr, true, now);
}

void Profiler::onExceptionReturn(uint32_t, uint64_t now) {
  charge(now);
  for (size_t i = stack_.size(); i-- > 0;) {
    if (stack_[i].exception) {
      while (stack_.size() > i) pop(now);
      refreshTop();
      return;
    }
  }
}

std::vector<FunctionStats> Profiler::stats(uint64_t now) const {
  std::vector<Totals> t = totals_;
  std::vector<unsigned> seen(t.size(), 0);
  if (!stack_.empty()) {
    int top = stack_.back().function;
    t[top < 0 ? functions_.size() : static_cast<size_t>(top)].self +=
        now - last_;
  }
  // Close open frames from the outermost in, once per function.
  for (const Frame& f : stack_) {
    size_t k = f.function < 0 ? functions_.size() : static_cast<size_t>(f.function);
    if (seen[k]++ == 0 && t[k].active != 0) {
      t[k].inclusive += now - f.start;
      t[k].work += now - f.start - f.interrupted;
      t[k].worst = std::max(t[k].worst, now - f.start);
    }
  }
  std::vector<FunctionStats> out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].calls == 0) continue;
    FunctionStats s;
    if (i < functions_.size()) {
      s.name = functions_[i].name;
      s.start = functions_[i].start;
      s.size = functions_[i].size;
    } else {
      s.name = "?";
    }
    s.inclusive = t[i].inclusive;
    s.work = t[i].work;
    s.self = t[i].self;
    s.calls = t[i].calls;
    s.worst = t[i].worst;
    s.productive = t[i].productive;
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(),
            [](const FunctionStats& a, const FunctionStats& b) {
              return a.inclusive > b.inclusive;
            });
  return out;
}

bool Profiler::lowestSp(unsigned mode, uint32_t& sp) const {
  mode &= 31;
  sp = lowestSp_[mode];
  return spSeen_[mode];
}

}  // namespace sim::cpu
