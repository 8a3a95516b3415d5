#include "sim/chip/scheduler.h"

#include <cstdlib>

namespace sim {

int Scheduler::add(Handler handler, void* ctx) {
  if (count_ == kMaxSlots) std::abort();  // a fixed, small set of models
  slots_[count_] = {handler, ctx, kNever};
  return count_++;
}

void Scheduler::schedule(int slot, Cycle when) {
  slots_[slot].when = when;
  if (when < next_) next_ = when;
  else recompute();
}

void Scheduler::cancel(int slot) {
  slots_[slot].when = kNever;
  recompute();
}

void Scheduler::recompute() {
  Cycle next = kNever;
  for (int i = 0; i < count_; ++i)
    if (slots_[i].when < next) next = slots_[i].when;
  next_ = next;
}

void Scheduler::dispatch(Cycle now) {
  while (next_ <= now) {
    int first = -1;
    for (int i = 0; i < count_; ++i)
      if (slots_[i].when == next_) { first = i; break; }
    Slot& s = slots_[first];
    Cycle when = s.when;
    s.when = kNever;
    recompute();
    s.handler(s.ctx, when);
  }
}

}  // namespace sim
