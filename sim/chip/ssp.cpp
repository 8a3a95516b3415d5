#include "sim/chip/ssp.h"

namespace sim {

namespace {
constexpr uint32_t kLbm = 1u << 0, kSse = 1u << 1, kMs = 1u << 2;
}  // namespace

Ssp::Ssp(Scheduler& scheduler, InterruptLines& irq, PclkDivisor pclk, void* pclkCtx)
    : sched_(scheduler), irq_(irq), pclk_(pclk), pclkCtx_(pclkCtx) {
  slot_ = sched_.add(&Ssp::onEvent, this);
}

bool Ssp::decodes(uint32_t offset) const { return offset <= ICR && (offset & 3) == 0; }

bool Ssp::running() const { return (cr1_ & kSse) && !(cr1_ & kMs); }

Cycle Ssp::bitCycles() const {
  unsigned cpsdvsr = cpsr_ & 0xFE;
  if (!cpsdvsr) cpsdvsr = 2;
  unsigned div = pclk_ ? pclk_(pclkCtx_) : 1;
  return Cycle(cpsdvsr) * (((cr0_ >> 8) & 0xFF) + 1) * (div ? div : 1);
}

Cycle Ssp::frameCycles() const { return bits() * bitCycles(); }

void Ssp::startFrame(Cycle at) {
  shiftOut_ = tx_.pop();
  shiftBits_ = bits();
  shifting_ = true;
  frameStart_ = at;
  frameEnd_ = at + shiftBits_ * bitCycles();
}

// Completes every frame that ended by `now`, in order, and starts the next
// from the transmit FIFO at once.
void Ssp::advance(Cycle now) {
  while (shifting_ && frameEnd_ <= now) {
    uint16_t mask = uint16_t((1u << shiftBits_) - 1);
    uint16_t in;
    if (cr1_ & kLbm) in = shiftOut_;
    else if (device_) in = device_->exchange(shiftOut_ & mask, shiftBits_, frameStart_, frameEnd_);
    else in = mask;
    if (rx_.full()) ror_ = true;
    else rx_.push(in & mask);
    rxQuietSince_ = frameEnd_;
    ++frames_;
    shifting_ = false;
    Cycle end = frameEnd_;
    frameEnd_ = kNever;
    if (running() && tx_.count) startFrame(end);
  }
  if (!rt_ && rx_.count && now >= rxQuietSince_ + kTimeoutBits * bitCycles()) rt_ = true;
}

uint32_t Ssp::raw(Cycle now) {
  advance(now);
  uint32_t r = 0;
  if (ror_) r |= ROR;
  if (rt_) r |= RT;
  if (rx_.count >= kFifoDepth / 2) r |= RX;
  if (tx_.count <= kFifoDepth / 2) r |= TX;
  return r;
}

// Drives the interrupt line and schedules the next moment it may change.
void Ssp::update(Cycle now) {
  bool level = (raw(now) & imsc_) != 0;
  if (level != irqLevel_) {
    irqLevel_ = level;
    irq_.setSource(kVicSource, level);
  }
  Cycle next = shifting_ ? frameEnd_ : kNever;
  if ((imsc_ & RT) && !rt_ && rx_.count) {
    Cycle t = rxQuietSince_ + kTimeoutBits * bitCycles();
    if (t < next) next = t;
  }
  if (next == kNever) {
    if (sched_.pending(slot_)) sched_.cancel(slot_);
  } else {
    sched_.schedule(slot_, next < now ? now : next);
  }
}

void Ssp::onEvent(void* ctx, Cycle when) { static_cast<Ssp*>(ctx)->update(when); }

uint32_t Ssp::read(uint32_t offset, unsigned bytes, Cycle now) {
  (void)bytes;
  advance(now);
  uint32_t v = 0;
  switch (offset) {
    case CR0: v = cr0_; break;
    case CR1: v = cr1_; break;
    case DR:
      if (rx_.count) {
        v = rx_.pop();
        rxQuietSince_ = now;
        rt_ = false;
      }
      break;
    case SR:
      v = (tx_.count == 0 ? uint32_t(TFE) : 0u) | (!tx_.full() ? uint32_t(TNF) : 0u) |
          (rx_.count ? uint32_t(RNE) : 0u) | (rx_.full() ? uint32_t(RFF) : 0u) |
          ((shifting_ || tx_.count) ? uint32_t(BSY) : 0u);
      break;
    case CPSR: v = cpsr_; break;
    case IMSC: v = imsc_; break;
    case RIS: v = raw(now); break;
    case MIS: v = raw(now) & imsc_; break;
    default: break;
  }
  if (offset == DR) update(now);
  return v;
}

void Ssp::write(uint32_t offset, unsigned bytes, uint32_t value, Cycle now) {
  (void)bytes;
  advance(now);
  switch (offset) {
    case CR0: cr0_ = value & 0xFFFF; break;
    case CR1: cr1_ = value & 0xF; break;
    case DR:
      if (!tx_.full()) tx_.push(uint16_t(value & ((1u << bits()) - 1)));
      break;
    case CPSR: cpsr_ = value & 0xFE; break;
    case IMSC: imsc_ = value & 0xF; break;
    case ICR:
      if (value & ROR) ror_ = false;
      if (value & RT) { rt_ = false; rxQuietSince_ = now; }  // the time-out starts again
      break;
    default: return;
  }
  if (!shifting_ && running() && tx_.count) startFrame(now);
  update(now);
}

}  // namespace sim
