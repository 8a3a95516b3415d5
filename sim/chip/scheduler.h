// One timeline for every peripheral model: each model owns event slots and
// schedules them at absolute cycle times; nothing is polled per instruction.
// Models advance their own state lazily to "now" on each register access.
#pragma once

#include <array>
#include <cstdint>

namespace sim {

using Cycle = uint64_t;
inline constexpr Cycle kNever = ~Cycle{0};

class Scheduler {
 public:
  using Handler = void (*)(void* ctx, Cycle when);

  // Registers an event slot; returns its id. Ties dispatch in slot order.
  int add(Handler handler, void* ctx);
  void schedule(int slot, Cycle when);
  void cancel(int slot);
  bool pending(int slot) const { return slots_[slot].when != kNever; }
  Cycle when(int slot) const { return slots_[slot].when; }

  // The time of the next event; a CPU runs until its clock reaches this.
  // Held in a member so that a running core can watch it by reference.
  const Cycle& deadline() const { return next_; }

  // Dispatches, in time order, every event due at or before `now`. An event
  // that reschedules itself at or before `now` runs again in the same call.
  void runDue(Cycle now) {
    if (next_ <= now) dispatch(now);
  }

 private:
  struct Slot {
    Handler handler = nullptr;
    void* ctx = nullptr;
    Cycle when = kNever;
  };
  void recompute();
  void dispatch(Cycle now);

  static constexpr int kMaxSlots = 32;
  std::array<Slot, kMaxSlots> slots_{};
  int count_ = 0;
  Cycle next_ = kNever;
};

}  // namespace sim
