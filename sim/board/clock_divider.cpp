#include "sim/board/clock_divider.h"

#include <algorithm>

namespace sim {

namespace {

// Counter values at which each output changes, as r mod q.
struct Residue {
  unsigned r, q;
};
constexpr Residue kBitRise{4, 8}, kBitFall{0, 8}, kFrameRise{256, 512}, kFrameFall{0, 512};

// splitmix64: a small, well-mixed draw from the seed.
uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Every q is a power of two: the residue arithmetic below is shifts and
// masks, not divisions, as FIOPIN polls ask for it at every read.
unsigned log2Of(unsigned q) { return static_cast<unsigned>(__builtin_ctz(q)); }

// Number of x in [0, X] with x = r (mod q).
uint64_t upTo(uint64_t x, Residue res) {
  return x >= res.r ? ((x - res.r) >> log2Of(res.q)) + 1 : 0;
}

// Smallest m > from with (phase + m) = r (mod q).
uint64_t nextMatch(uint64_t from, unsigned phase, Residue res) {
  uint64_t x = phase + from + 1;
  uint64_t mask = res.q - 1;
  uint64_t off = (res.r + res.q - (x & mask)) & mask;
  return from + 1 + off;
}

// Largest m in [1, upto] with (phase + m) = r (mod q), or 0.
uint64_t lastMatch(uint64_t upto, unsigned phase, Residue res) {
  if (upto == 0) return 0;
  uint64_t x = phase + upto;
  uint64_t mask = res.q - 1;
  uint64_t back = ((x & mask) + res.q - res.r) & mask;
  return back < upto ? upto - back : 0;
}

}  // namespace

ClockDivider::ClockDivider(PinState& pins, Timer& sysclkTimer, uint64_t seed)
    : pins_(pins), timer_(sysclkTimer), phase_(unsigned(mix(seed) % kCounterSize)) {
  timer_.setOutputListener(&ClockDivider::onTimerOutput, this);
}

void ClockDivider::addListener(Listener fn, void* ctx) {
  if (nsubs_ < 4) subs_[nsubs_++] = {fn, ctx};
}

void ClockDivider::notify(Cycle now) {
  for (int i = 0; i < nsubs_; ++i) subs_[i].fn(subs_[i].ctx, now);
}

uint64_t ClockDivider::inputEdges(Cycle t) {
  if (first_ == kNever || t < first_) return baseM_;
  if (!period_) return baseM_ + 1;
  // One FIOPIN read asks for the same time several times over: keep the
  // last division.
  if (t != memoT_ || first_ != memoFirst_ || period_ != memoPeriod_) {
    memoT_ = t;
    memoFirst_ = first_;
    memoPeriod_ = period_;
    memoK_ = (t - first_) / period_;
  }
  return baseM_ + 1 + memoK_;
}

Cycle ClockDivider::timeOfInputEdge(uint64_t m) const {
  if (m == baseM_) return lastEdgeT_;
  if (m < baseM_) return baseT_;  // history is not kept; only the latest edge's time
  if (first_ == kNever) return kNever;
  uint64_t k = m - baseM_ - 1;
  if (k && !period_) return kNever;
  return first_ + k * period_;
}

void ClockDivider::rebase(Cycle now) {
  uint64_t m = inputEdges(now);
  if (m != baseM_) lastEdgeT_ = timeOfInputEdge(m);
  baseM_ = m;
  baseT_ = now;
  first_ = kNever;
  period_ = 0;
}

void ClockDivider::followTimer(Cycle now) {
  bool before = following_ ? false : level_;
  bool wasFollowing = following_;
  RisingEdges edges = timer_.risingEdges(3, now);
  if (wasFollowing && edges.period == period_ && period_ && first_ != kNever &&
      edges.first != kNever && edges.first >= first_ && (edges.first - first_) % period_ == 0)
    return;  // same waveform, described from a later point
  rebase(now);
  if (!wasFollowing && !before && timer_.matchOutput(3, now)) {
    ++baseM_;  // switching the pin over made a rising edge
    lastEdgeT_ = now;
  }
  following_ = true;
  first_ = edges.first;
  period_ = edges.period;
  notify(now);
}

void ClockDivider::holdLevel(bool level, Cycle now) {
  if (!following_) {
    if (level == level_) return;
    level_ = level;
    if (level) {
      ++baseM_;
      lastEdgeT_ = now;
    }
    baseT_ = now;
    notify(now);
    return;
  }
  bool before = timer_.matchOutput(3, now);
  rebase(now);
  following_ = false;
  level_ = level;
  if (level && !before) {
    ++baseM_;
    lastEdgeT_ = now;
  }
  notify(now);
}

void ClockDivider::onTimerOutput(void* ctx, Cycle now) {
  auto* self = static_cast<ClockDivider*>(ctx);
  if (self->following_) self->followTimer(now);
}

unsigned ClockDivider::counter(Cycle t) { return unsigned((phase_ + inputEdges(t)) % kCounterSize); }

uint64_t ClockDivider::rawEdges(unsigned cap, unsigned kinds, uint64_t m) const {
  uint64_t n = 0;
  auto count = [&](Residue r) { return upTo(phase_ + m, r) - upTo(phase_, r); };
  if (cap == kCapBitClock) {
    if (kinds & kRising) n += count(kBitRise);
    if (kinds & kFalling) n += count(kBitFall);
  } else if (cap == kCapFrame && !stuck_) {
    if (kinds & kRising) n += count(kFrameRise);
    if (kinds & kFalling) n += count(kFrameFall);
  }
  return n;
}

// Edge counts per capture pin and kind, with the stretches the pin was not
// connected taken out.
uint64_t ClockDivider::edges(unsigned cap, unsigned kinds, Cycle t) {
  if (cap > 3) return 0;
  uint64_t m = inputEdges(t);
  uint64_t n = 0;
  for (unsigned k = 0; k < 2; ++k) {
    unsigned kind = 1u << k;
    if (!(kinds & kind)) continue;
    n += connected(cap) ? rawEdges(cap, kind, m) - offset_[cap * 2 + k] : frozen_[cap * 2 + k];
  }
  return n;
}

bool ClockDivider::lastEdge(unsigned cap, unsigned kinds, Cycle t, unsigned countCap,
                            unsigned countKinds, Cycle& when, uint64_t& countBefore) {
  if (!connected(cap) || (cap == kCapFrame && stuck_)) return false;
  uint64_t m = inputEdges(t), best = 0;
  const Residue* rise = cap == kCapBitClock ? &kBitRise : &kFrameRise;
  const Residue* fall = cap == kCapBitClock ? &kBitFall : &kFrameFall;
  if (kinds & kRising) best = std::max(best, lastMatch(m, phase_, *rise));
  if (kinds & kFalling) best = std::max(best, lastMatch(m, phase_, *fall));
  if (!best) return false;
  when = timeOfInputEdge(best);
  countBefore = 0;
  if (countKinds && countCap <= 3) {
    for (unsigned k = 0; k < 2; ++k) {
      unsigned kind = 1u << k;
      if (!(countKinds & kind)) continue;
      countBefore += connected(countCap)
                         ? rawEdges(countCap, kind, best - 1) - offset_[countCap * 2 + k]
                         : frozen_[countCap * 2 + k];
    }
  }
  return true;
}

Cycle ClockDivider::timeOfEdge(unsigned cap, unsigned kinds, uint64_t n) {
  if (cap > 3 || !connected(cap) || first_ == kNever) return kNever;
  if (cap != kCapBitClock && (cap != kCapFrame || stuck_)) return kNever;
  uint64_t have = edges(cap, kinds, baseT_);
  if (n <= have) return baseT_;
  uint64_t need = n - have;
  const Residue* rise = cap == kCapBitClock ? &kBitRise : &kFrameRise;
  const Residue* fall = cap == kCapBitClock ? &kBitFall : &kFrameFall;
  uint64_t m;
  unsigned q = rise->q;
  if (kinds == (kRising | kFalling)) {
    uint64_t a = nextMatch(baseM_, phase_, *rise), b = nextMatch(baseM_, phase_, *fall);
    if (a > b) std::swap(a, b);
    uint64_t idx = need - 1;
    m = ((idx & 1) ? b : a) + (idx / 2) * q;
  } else {
    m = nextMatch(baseM_, phase_, (kinds & kRising) ? *rise : *fall) + (need - 1) * q;
  }
  return timeOfInputEdge(m);
}

Cycle ClockDivider::timeOfCounter(unsigned r, unsigned q, Cycle after) {
  uint64_t m0 = inputEdges(after);
  return timeOfInputEdge(nextMatch(m0, phase_, {r % q, q}));
}

SpiSlaveBus::Window ClockDivider::nextWindow(unsigned bits, bool sampleOnRising, Cycle after) {
  Window w;
  if (first_ == kNever || period_ == 0) return w;
  uint64_t start = nextMatch(inputEdges(after), phase_, {0, kFrameCounts});
  constexpr unsigned kWindow = kFrameCounts / 2;
  unsigned capacity = sampleOnRising ? 16 : 15;
  uint64_t end;
  if (bits >= 1 && bits <= capacity) {
    end = start + (sampleOnRising ? 4 : 8) + 8 * (bits - 1);
    w.complete = true;
  } else {
    end = start + kWindow;
  }
  w.start = timeOfInputEdge(start);
  w.end = timeOfInputEdge(end);
  return w;
}

void ClockDivider::pinsChanged(Cycle now) {
  uint64_t m = inputEdges(now);
  bool want[4] = {false, pins_.function(kBitClockPin) == 2, pins_.function(kFramePin) == 2, false};
  bool changed = false;
  for (unsigned cap = 1; cap <= 2; ++cap) {
    bool& is = cap == kCapBitClock ? capBit_ : capFrame_;
    if (is == want[cap]) continue;
    changed = true;
    for (unsigned k = 0; k < 2; ++k) {
      uint64_t raw = rawEdges(cap, 1u << k, m);
      if (is) frozen_[cap * 2 + k] = raw - offset_[cap * 2 + k];
      else offset_[cap * 2 + k] = raw - frozen_[cap * 2 + k];
    }
    is = want[cap];
  }
  if (changed) notify(now);
}

void ClockDivider::setFrameReferenceStuck(bool stuck, Cycle now) {
  if (stuck == stuck_) return;
  // Keep the frame counts continuous across the change.
  uint64_t m = inputEdges(now);
  for (unsigned k = 0; k < 2; ++k) {
    uint64_t before = rawEdges(kCapFrame, 1u << k, m);
    stuck_ = stuck;
    uint64_t after = rawEdges(kCapFrame, 1u << k, m);
    stuck_ = !stuck;
    offset_[kCapFrame * 2 + k] += after - before;
  }
  stuck_ = stuck;
  notify(now);
}

}  // namespace sim
