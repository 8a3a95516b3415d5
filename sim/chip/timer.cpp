#include "sim/chip/timer.h"

#include <algorithm>

namespace sim {

namespace {
constexpr uint64_t kNone = ~uint64_t{0};
constexpr uint32_t kTcrEnable = 1, kTcrReset = 2;
}  // namespace

Timer::Timer(Scheduler& scheduler, InterruptLines& irq, unsigned vicSource, PclkDivisor pclk,
             void* pclkCtx, TimerInputs* inputs)
    : sched_(scheduler), irq_(irq), source_(vicSource), pclk_(pclk), pclkCtx_(pclkCtx),
      inputs_(inputs) {
  slot_ = sched_.add(&Timer::onEvent, this);
  derive();
}

bool Timer::decodes(uint32_t offset) const {
  return (offset <= EMR && (offset & 3) == 0) || offset == CTCR || offset == PWMCON;
}

unsigned Timer::countKinds() const {
  switch (ctcr_ & 3) {
    case 1: return TimerInputs::kRising;
    case 2: return TimerInputs::kFalling;
    case 3: return TimerInputs::kRising | TimerInputs::kFalling;
    default: return 0;
  }
}

// Count events (PCLK edges or counted input edges) from the origin up to t.
uint64_t Timer::events(Cycle t) {
  if (!counterMode()) {
    unsigned div = pclk_ ? pclk_(pclkCtx_) : 1;
    if ((div & (div - 1)) == 0)  // VPBDIV gives 1, 2 or 4: a shift
      return div ? t >> __builtin_ctz(div) : t;
    return t / div;
  }
  return inputs_ ? inputs_->edges(countCap(), countKinds(), t) : 0;
}

// Length of the count's cycle once it has wrapped: up to the lowest
// reset-on-match value, or the whole 16-bit range.
uint64_t Timer::cycleLength() const { return cycleLen_; }

// The value the count climbs to from `from` before it next goes to 0.
uint16_t Timer::topFrom(uint16_t from) const {
  for (unsigned i = 0; i < nResets_; ++i)
    if (resets_[i] >= from) return resets_[i];
  return 0xFFFF;
}

// Recomputes what the count walk takes from MCR, the match registers and
// EMR, which change only on writes, not on every advance.
void Timer::derive() {
  cycleLen_ = 0x10000;
  nResets_ = 0;
  matchUse_ = 0;
  for (unsigned j = 0; j < 4; ++j) {
    if (mcr_ & (2u << (3 * j))) {
      cycleLen_ = std::min<uint64_t>(cycleLen_, uint64_t{mr_[j]} + 1);
      resets_[nResets_++] = mr_[j];
    }
    if ((mcr_ & (1u << (3 * j))) || ((emr_ >> (4 + 2 * j)) & 3)) matchUse_ |= 1u << j;
  }
  std::sort(resets_, resets_ + nResets_);
}

// Steps until the count steps onto `value`, or kNone if it never does.
uint64_t Timer::stepsToValue(uint16_t from, uint16_t value) const {
  uint16_t top = topFrom(from);
  if (value > from && value <= top) return value - from;
  if (value < cycleLength()) return uint64_t(top - from) + 1 + value;
  return kNone;
}

uint16_t Timer::valueAfter(uint16_t from, uint64_t steps) const {
  uint16_t top = topFrom(from);
  if (steps <= uint64_t(top - from)) return uint16_t(from + steps);
  return uint16_t((steps - (top - from) - 1) % cycleLength());
}

// Steps until a stop-on-match halts the count, or kNone.
uint64_t Timer::stopSteps(uint16_t from) const {
  uint64_t best = kNone;
  for (unsigned j = 0; j < 4; ++j)
    if (mcr_ & (4u << (3 * j))) best = std::min(best, stepsToValue(from, mr_[j]));
  return best;
}

// How often the count steps onto `value` within `steps` steps from `from`.
uint64_t Timer::hitsWithin(uint16_t from, uint16_t value, uint64_t steps) const {
  uint64_t first = stepsToValue(from, value);
  if (first == kNone || first > steps) return 0;
  if (value < cycleLength()) return 1 + (steps - first) / cycleLength();
  return 1;
}

// Only matches with an interrupt or an output action can change anything.
void Timer::applyMatches(uint16_t from, uint64_t steps) {
  for (uint32_t m = matchUse_; m; m &= m - 1) {
    unsigned j = static_cast<unsigned>(__builtin_ctz(m));
    uint64_t hits = hitsWithin(from, mr_[j], steps);
    if (!hits) continue;
    if (mcr_ & (1u << (3 * j))) ir_ |= 1u << j;
    switch ((emr_ >> (4 + 2 * j)) & 3) {
      case 1: emr_ &= ~(1u << j); break;
      case 2: emr_ |= 1u << j; break;
      case 3: if (hits & 1) emr_ ^= 1u << j; break;
      default: break;
    }
  }
}

// TC after `n` more count events from (tc, pc), honouring stop on match.
static uint16_t countAfter(const Timer* self, uint16_t tc, uint32_t pc, uint32_t pr, uint64_t n,
                           uint64_t (Timer::*stop)(uint16_t) const,
                           uint16_t (Timer::*after)(uint16_t, uint64_t) const) {
  uint64_t steps = (uint64_t(pc) + n) / (uint64_t(pr) + 1);
  steps = std::min(steps, (self->*stop)(tc));
  return (self->*after)(tc, steps);
}

void Timer::capture(Cycle from, Cycle to, uint16_t tc0, uint32_t pc0, uint64_t e0) {
  (void)from;
  if (!inputs_) return;
  bool running = (tcr_ & kTcrEnable) && !(tcr_ & kTcrReset);
  for (unsigned j = 0; j < 4; ++j) {
    unsigned kinds = (ccr_ >> (3 * j)) & 3;
    if (!kinds) continue;
    uint64_t now = inputs_->edges(j, kinds, to);
    if (now == capEdges0_[j]) continue;
    capEdges0_[j] = now;
    Cycle when = 0;
    uint64_t before = 0;
    unsigned ck = counterMode() ? countKinds() : 0;
    if (!inputs_->lastEdge(j, kinds, to, countCap(), ck, when, before)) continue;
    uint16_t value = tc0;
    if (running) {
      uint64_t eb;
      if (counterMode()) {
        eb = before;
      } else {
        unsigned div = pclk_ ? pclk_(pclkCtx_) : 1;
        eb = when ? (when - 1) / (div ? div : 1) : 0;
      }
      uint64_t n = eb > e0 ? eb - e0 : 0;
      value = countAfter(this, tc0, pc0, pr_, n, &Timer::stopSteps, &Timer::valueAfter);
    }
    cr_[j] = value;
    if (ccr_ & (4u << (3 * j))) ir_ |= 1u << (4 + j);
  }
}

void Timer::advance(Cycle t) {
  if (t <= last_) {
    if (t < last_) return;
    // Several pins and registers read at one cycle: unless the inputs have
    // changed since, the state is already that of `t`.
    if (!inputsDirty_ && (counterMode() || events(t) == events0_)) return;
  }
  inputsDirty_ = false;
  uint64_t e = events(t);
  uint16_t tc0 = tc_;
  uint32_t pc0 = pc_;
  uint64_t e0 = events0_;
  bool running = (tcr_ & kTcrEnable) && !(tcr_ & kTcrReset);
  if (running && e > events0_) {
    uint64_t p = uint64_t(pc_) + (e - events0_);
    uint64_t steps = p;
    if (pr_ != 0) {  // most timers run without prescale: no division
      steps = p / (uint64_t(pr_) + 1);
      pc_ = uint32_t(p % (uint64_t(pr_) + 1));
    } else {
      pc_ = 0;
    }
    if (steps) {
      uint64_t stop = stopSteps(tc_);
      if (steps >= stop) {
        steps = stop;
        tcr_ &= ~kTcrEnable;
        pc_ = 0;
      }
      applyMatches(tc_, steps);
      tc_ = valueAfter(tc_, steps);
    }
  }
  capture(last_, t, tc0, pc0, e0);
  events0_ = e;
  last_ = t;
  updateIrq();
}

// Time of the count's `steps`-th step from the current state, or kNever.
Cycle Timer::timeOfSteps(uint64_t steps) {
  if (steps == kNone) return kNever;
  uint64_t ev = steps * (uint64_t(pr_) + 1) - pc_;
  if (!counterMode()) {
    unsigned div = pclk_ ? pclk_(pclkCtx_) : 1;
    return (events0_ + ev) * (div ? div : 1);
  }
  return inputs_ ? inputs_->timeOfEdge(countCap(), countKinds(), events0_ + ev) : kNever;
}

void Timer::reschedule(Cycle now) {
  Cycle next = kNever;
  bool running = (tcr_ & kTcrEnable) && !(tcr_ & kTcrReset);
  if (running) {
    for (unsigned j = 0; j < 4; ++j) {
      bool irqOn = (mcr_ & (1u << (3 * j))) && !(ir_ & (1u << j));
      bool stop = mcr_ & (4u << (3 * j));
      if (irqOn || stop) next = std::min(next, timeOfSteps(stepsToValue(tc_, mr_[j])));
    }
  }
  if (inputs_) {
    for (unsigned j = 0; j < 4; ++j) {
      unsigned kinds = (ccr_ >> (3 * j)) & 3;
      if (kinds && (ccr_ & (4u << (3 * j))) && !(ir_ & (1u << (4 + j))))
        next = std::min(next, inputs_->timeOfEdge(j, kinds, capEdges0_[j] + 1));
    }
  }
  if (next != kNever && next < now) next = now;
  if (next == kNever) {
    if (sched_.pending(slot_)) sched_.cancel(slot_);
  } else {
    sched_.schedule(slot_, next);
  }
}

void Timer::updateIrq() {
  bool level = ir_ != 0;
  if (level != irqLevel_) {
    irqLevel_ = level;
    irq_.setSource(source_, level);
  }
}

void Timer::notifyOutputs(Cycle now) {
  if (listener_) listener_(listenerCtx_, now);
}

void Timer::onEvent(void* ctx, Cycle when) {
  Timer* t = static_cast<Timer*>(ctx);
  bool wasRunning = t->tcr_ & kTcrEnable;
  t->advance(when);
  t->reschedule(when);
  if (wasRunning && !(t->tcr_ & kTcrEnable)) t->notifyOutputs(when);
}

void Timer::inputsChanged(Cycle now) {
  inputsDirty_ = true;
  bool interest = counterMode() || (ccr_ & 0x924);
  if (!interest || !inputs_) return;
  advance(now);
  reschedule(now);
}

uint32_t Timer::read(uint32_t offset, unsigned bytes, Cycle now) {
  (void)bytes;
  advance(now);
  switch (offset) {
    case IR: return ir_;
    case TCR: return tcr_;
    case TC: return tc_;
    case PR: return pr_;
    case PC: return pc_;
    case MCR: return mcr_;
    case MR0: case MR1: case MR2: case MR3: return mr_[(offset - MR0) / 4];
    case CCR: return ccr_;
    case CR0: case CR1: case CR2: case CR3: return cr_[(offset - CR0) / 4];
    case EMR: return emr_;
    case CTCR: return ctcr_;
    case PWMCON: return pwmcon_;
    default: return 0;
  }
}

void Timer::write(uint32_t offset, unsigned bytes, uint32_t value, Cycle now) {
  (void)bytes;
  advance(now);
  switch (offset) {
    case IR: ir_ &= ~(value & 0xFF); break;
    case TCR:
      tcr_ = value & 3;
      if (tcr_ & kTcrReset) { tc_ = 0; pc_ = 0; }
      break;
    case TC: tc_ = uint16_t(value); break;
    case PR: pr_ = value & 0xFFFF; break;
    case PC: pc_ = std::min<uint32_t>(value & 0xFFFF, pr_); break;
    case MCR: mcr_ = value & 0xFFF; break;
    case MR0: case MR1: case MR2: case MR3: mr_[(offset - MR0) / 4] = uint16_t(value); break;
    case CCR: ccr_ = value & 0xFFF; break;
    case EMR: emr_ = value & 0xFFF; break;
    case CTCR: ctcr_ = value & 0xF; break;
    case PWMCON: pwmcon_ = value & 0xF; break;
    default: return;
  }
  derive();
  // A new mode or edge selection starts counting from here.
  events0_ = events(now);
  if (inputs_)
    for (unsigned j = 0; j < 4; ++j) capEdges0_[j] = inputs_->edges(j, (ccr_ >> (3 * j)) & 3, now);
  updateIrq();
  reschedule(now);
  if (offset != IR && offset != CCR) notifyOutputs(now);
}

bool Timer::matchOutput(unsigned n, Cycle now) {
  advance(now);
  if (pwmcon_ & (1u << n)) return mr_[n] == 0 || tc_ >= mr_[n];
  return (emr_ >> n) & 1;
}

RisingEdges Timer::risingEdges(unsigned n, Cycle now) {
  advance(now);
  RisingEdges r;
  bool running = (tcr_ & kTcrEnable) && !(tcr_ & kTcrReset);
  if (!running || counterMode()) return r;
  uint64_t first = stepsToValue(tc_, mr_[n]);
  if (first == kNone) return r;
  uint64_t len = cycleLength();
  bool periodic = mr_[n] < len;
  uint64_t stepCycles = (uint64_t(pr_) + 1) * (pclk_ ? pclk_(pclkCtx_) : 1);
  if (pwmcon_ & (1u << n)) {
    if (mr_[n] == 0) return r;
    r.first = timeOfSteps(first);
    r.period = periodic ? len * stepCycles : 0;
    return r;
  }
  bool level = (emr_ >> n) & 1;
  switch ((emr_ >> (4 + 2 * n)) & 3) {
    case 2:
      if (!level) r.first = timeOfSteps(first);
      break;
    case 3:
      if (!level) r.first = timeOfSteps(first);
      else if (periodic) r.first = timeOfSteps(first + len);
      r.period = periodic ? 2 * len * stepCycles : 0;
      break;
    default: break;
  }
  return r;
}

}  // namespace sim
