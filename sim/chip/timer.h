// TIMER2 and TIMER3 of the LPC2103: 16-bit counter/timers with prescale,
// four match registers (interrupt, reset, stop), four capture registers,
// external match outputs and single-edge PWM.
//
// The count advances lazily: the state is brought to `now` on every access
// from the number of count events since the last access (PCLK edges in timer
// mode, edges of a capture input in counter mode), in O(1) whatever the
// span. An event is scheduled only when something must happen at a time: an
// IR bit that raises the interrupt, or a stop on match.
//
// Timing model (deliberate, documented choices):
// - Timer mode: one PCLK edge every `pclkDivisor()` CPU cycles, at cycles
//   that are multiples of it. The prescale counter counts them; TC steps when
//   PC has reached PR.
// - Counter mode: the prescaler is kept in the path (PR = 0 counts every
//   edge). Edges are counted without synchroniser delay.
// - A match happens when TC steps onto MRn. Reset on match makes the step
//   after MRn go to 0 (so MR3 = 2 gives a cycle of three counts); stop on
//   match holds TC at MRn and clears TCR bit 0. 0xFFFF steps to 0.
// - A capture edge that coincides with a counted edge captures the count
//   from before that edge (both registers load from the same clock).
// - IR bits are set only for matches and captures whose interrupt is enabled
//   in MCR or CCR; the interrupt line is IR != 0. Writing 1 clears an IR bit.
// - EMR: EMn follows the EMCn action on each match of MRn. With PWMCON bit n
//   set, MATn is low from TC = 0 and high from TC = MRn on (always high for
//   MRn = 0, always low for an MRn the count never reaches).
// - TCR bit 1 holds TC and PC at 0 while set.
#pragma once

#include <cstdint>

#include "sim/chip/peripheral.h"

namespace sim {

// The board side of a timer's capture pins CAPn.0..3: cumulative edge counts,
// from which the timer derives counts and captures without seeing each edge.
// Queries are for times at or after the last time the source told its
// listener it changed (see Timer::inputsChanged).
class TimerInputs {
 public:
  static constexpr unsigned kRising = 1, kFalling = 2;
  virtual ~TimerInputs() = default;
  // Edges of input `cap` of the kinds in `kinds` in [0, t], counted from any
  // fixed origin.
  virtual uint64_t edges(unsigned cap, unsigned kinds, Cycle t) = 0;
  // The last edge of `cap` (kinds) at or before t. Returns false if there is
  // none since the origin. Gives its time and the count of `countCap`'s
  // `countKinds` edges strictly before it (0 kinds: none asked).
  virtual bool lastEdge(unsigned cap, unsigned kinds, Cycle t, unsigned countCap,
                        unsigned countKinds, Cycle& when, uint64_t& countBefore) = 0;
  // The time at which edges(cap, kinds, .) reaches n, if the inputs can say
  // without new information (kNever otherwise: the source calls
  // inputsChanged when it knows more).
  virtual Cycle timeOfEdge(unsigned cap, unsigned kinds, uint64_t n) = 0;
};

// Rising edges of a match output from `now` on, as long as nothing is
// written: at first, first + period, ... (period 0: at most the one at first;
// first kNever: none).
struct RisingEdges {
  Cycle first = kNever;
  Cycle period = 0;
};

class Timer final : public Peripheral {
 public:
  enum Reg : uint32_t {
    IR = 0x00, TCR = 0x04, TC = 0x08, PR = 0x0C, PC = 0x10, MCR = 0x14,
    MR0 = 0x18, MR1 = 0x1C, MR2 = 0x20, MR3 = 0x24, CCR = 0x28,
    CR0 = 0x2C, CR1 = 0x30, CR2 = 0x34, CR3 = 0x38, EMR = 0x3C,
    CTCR = 0x70, PWMCON = 0x74,
  };
  static constexpr unsigned kVicTimer2 = 26;
  static constexpr unsigned kVicTimer3 = 27;

  using PclkDivisor = unsigned (*)(void* ctx);
  // Called after any write that changes the future of the match outputs (not
  // per match): a listener such as the board's clock divider re-reads
  // risingEdges().
  using OutputListener = void (*)(void* ctx, Cycle now);

  // `inputs` may be null: the capture pins then never change.
  Timer(Scheduler& scheduler, InterruptLines& irq, unsigned vicSource,
        PclkDivisor pclk, void* pclkCtx, TimerInputs* inputs);

  uint32_t read(uint32_t offset, unsigned bytes, Cycle now) override;
  void write(uint32_t offset, unsigned bytes, uint32_t value, Cycle now) override;
  bool decodes(uint32_t offset) const override;

  void setOutputListener(OutputListener fn, void* ctx) { listener_ = fn; listenerCtx_ = ctx; }
  // The capture inputs' future changed (new waveform, pin function changed):
  // brings the timer to `now` with the old picture first, then reschedules.
  // Cheap when the timer has nothing scheduled on its inputs.
  void inputsChanged(Cycle now);
  // Brings the state to `now` (also useful before a pin function changes).
  void sync(Cycle now) { advance(now); }

  // Level of match output MATn at `now` (EMR or PWM).
  bool matchOutput(unsigned n, Cycle now);
  // Rising edges of MATn from `now` on while the registers stay as they are.
  // Exact for timer mode; empty for counter mode unless the inputs predict.
  RisingEdges risingEdges(unsigned n, Cycle now);

  // Register values at the last sync, for tests and traces.
  uint16_t count(Cycle now) { advance(now); return tc_; }

 private:
  struct Walk;
  void advance(Cycle t);
  uint64_t events(Cycle t);
  bool counterMode() const { return (ctcr_ & 3) != 0; }
  unsigned countCap() const { return (ctcr_ >> 2) & 3; }
  unsigned countKinds() const;
  uint64_t stepsToValue(uint16_t from, uint16_t value) const;
  uint16_t valueAfter(uint16_t from, uint64_t steps) const;
  uint64_t stopSteps(uint16_t from) const;
  uint64_t hitsWithin(uint16_t from, uint16_t value, uint64_t steps) const;
  uint64_t cycleLength() const;
  void derive();
  uint16_t topFrom(uint16_t from) const;
  void stepCount(uint64_t steps, bool& stopped);
  void applyMatches(uint16_t from, uint64_t steps);
  void capture(Cycle from, Cycle to, uint16_t tc0, uint32_t pc0, uint64_t e0);
  Cycle timeOfSteps(uint64_t steps);
  void reschedule(Cycle now);
  void updateIrq();
  void notifyOutputs(Cycle now);
  static void onEvent(void* ctx, Cycle when);

  Scheduler& sched_;
  InterruptLines& irq_;
  unsigned source_;
  PclkDivisor pclk_;
  void* pclkCtx_;
  TimerInputs* inputs_;
  OutputListener listener_ = nullptr;
  void* listenerCtx_ = nullptr;
  int slot_;

  Cycle last_ = 0;        // time the state below is valid for
  uint64_t events0_ = 0;  // count events at last_
  uint64_t capEdges0_[4] = {};
  uint32_t ir_ = 0, tcr_ = 0, pr_ = 0, pc_ = 0, mcr_ = 0, ccr_ = 0, emr_ = 0, ctcr_ = 0,
           pwmcon_ = 0;
  uint16_t tc_ = 0;
  uint16_t mr_[4] = {}, cr_[4] = {};
  bool irqLevel_ = false;
  bool inputsDirty_ = true;  // the inputs changed since the last advance
  // Derived from the registers by derive(): the wrapped cycle's length, the
  // reset-on-match values in ascending order, and the matches that act.
  uint64_t cycleLen_ = 0x10000;
  uint16_t resets_[4] = {};
  unsigned nResets_ = 0;
  uint32_t matchUse_ = 0;
};

}  // namespace sim
