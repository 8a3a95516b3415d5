#include "sim/chip/spi0.h"

namespace sim {

namespace {
constexpr uint32_t kBitEnable = 1u << 2, kCpha = 1u << 3, kCpol = 1u << 4, kMaster = 1u << 5,
                   kSpie = 1u << 7;
}  // namespace

Spi0::Spi0(Scheduler& scheduler, InterruptLines& irq, PinState& pins, PclkDivisor pclk, void* pclkCtx)
    : sched_(scheduler), irq_(irq), pins_(pins), pclk_(pclk), pclkCtx_(pclkCtx) {
  slot_ = sched_.add(&Spi0::onEvent, this);
}

bool Spi0::decodes(uint32_t offset) const {
  return offset == SPCR || offset == SPSR || offset == SPDR || offset == SPCCR || offset == SPINT;
}

unsigned Spi0::bits() const {
  if (!(spcr_ & kBitEnable)) return 8;
  unsigned b = (spcr_ >> 8) & 0xF;
  if (b == 0) return 16;
  return b >= 8 ? b : 8;  // reserved codes taken as 8
}

bool Spi0::slaveActive() const {
  return !(spcr_ & kMaster) && bus_ && pins_.function(kSck0Pin) == 1 &&
         pins_.function(kSsel0Pin) == 1;
}

void Spi0::updateIrq() {
  bool level = spint_ & 1;
  if (level != irqLevel_) {
    irqLevel_ = level;
    irq_.setSource(kVicSource, level);
  }
}

// The end of a transfer: the outgoing word has been shifted out and the
// received bits become the data register and the next outgoing word.
void Spi0::complete(Cycle when, uint16_t in) {
  unsigned n = bits();
  uint16_t mask = uint16_t((1u << n) - 1);
  if (!masterBusy_ && sink_) {
    uint16_t out = shift_ & mask;
    if (pins_.function(kMiso0Pin) != 1) out = pins_.level(kMiso0Pin, when) ? mask : 0;
    sink_(sinkCtx_, out, when);
  }
  rx_ = in & mask;
  shift_ = rx_;
  if (spsr_ & SPIF) spsr_ |= ROVR;
  spsr_ |= SPIF;
  statusRead_ = false;
  if (spcr_ & kSpie) spint_ |= 1;
  ++transfers_;
  updateIrq();
}

void Spi0::scheduleNext(Cycle after) {
  if (masterBusy_) return;
  window_ = {};
  if (slaveActive()) {
    bool rising = ((spcr_ & kCpol) != 0) == ((spcr_ & kCpha) != 0);
    window_ = bus_->nextWindow(bits(), rising, after);
  }
  if (window_.start == kNever || window_.end == kNever) {
    window_ = {};
    if (sched_.pending(slot_)) sched_.cancel(slot_);
  } else {
    sched_.schedule(slot_, window_.end);
  }
}

void Spi0::onEvent(void* ctx, Cycle when) {
  auto* s = static_cast<Spi0*>(ctx);
  if (s->masterBusy_) {
    s->complete(when, 0);
    s->masterBusy_ = false;
  } else if (!s->window_.complete) {
    s->spsr_ |= ABRT;
  } else {
    uint16_t in = 0;
    if (s->pins_.function(kMosi0Pin) == 1 && s->pins_.level(kMosi0Pin, when)) in = 0xFFFF;
    s->complete(when, in);
  }
  s->scheduleNext(when);
}

void Spi0::finishDue(Cycle now) {
  if (sched_.pending(slot_) && sched_.when(slot_) <= now) {
    Cycle when = sched_.when(slot_);
    sched_.cancel(slot_);
    onEvent(this, when);
  }
}

void Spi0::clockChanged(Cycle now) {
  finishDue(now);
  if (masterBusy_) return;
  bool active = slaveActive();
  active_ = active;
  if (!active && window_.start == kNever && !sched_.pending(slot_)) return;
  scheduleNext(now);
}

void Spi0::pinsChanged(Cycle now) {
  finishDue(now);
  bool active = slaveActive();
  if (active == active_) return;  // the same pins: a transfer under way goes on
  active_ = active;
  if (!masterBusy_) scheduleNext(now);
}

uint32_t Spi0::read(uint32_t offset, unsigned bytes, Cycle now) {
  (void)bytes;
  finishDue(now);
  switch (offset) {
    case SPCR: return spcr_;
    case SPSR: {
      uint32_t v = spsr_;
      statusRead_ = (v & (SPIF | WCOL)) != 0;
      spsr_ &= ~(ROVR | ABRT);
      return v;
    }
    case SPDR:
      if (statusRead_) { spsr_ &= ~(SPIF | WCOL); statusRead_ = false; }
      return rx_;
    case SPCCR: return spccr_;
    case SPINT: return spint_;
    default: return 0;
  }
}

void Spi0::write(uint32_t offset, unsigned bytes, uint32_t value, Cycle now) {
  (void)bytes;
  finishDue(now);
  switch (offset) {
    case SPCR: {
      uint32_t old = spcr_;
      spcr_ = value & 0xFFC;
      active_ = slaveActive();
      if ((old ^ spcr_) & (kBitEnable | kCpha | kCpol | kMaster | 0xF00)) scheduleNext(now);
      break;
    }
    case SPDR: {
      if (statusRead_) { spsr_ &= ~(SPIF | WCOL); statusRead_ = false; }
      bool busy = masterBusy_ || (window_.start != kNever && window_.start <= now && now < window_.end);
      if (busy) {
        spsr_ |= WCOL;
        ++collisions_;
        break;
      }
      shift_ = uint16_t(value);
      if (spcr_ & kMaster) {
        unsigned div = pclk_ ? pclk_(pclkCtx_) : 1;
        unsigned rate = spccr_ < 8 ? 8 : spccr_;
        window_ = {};
        masterBusy_ = true;
        sched_.schedule(slot_, now + Cycle(bits()) * rate * (div ? div : 1));
      }
      break;
    }
    case SPCCR: spccr_ = value & 0xFF; break;
    case SPINT:
      if (value & 1) spint_ &= ~1u;
      updateIrq();
      break;
    default: break;
  }
}

}  // namespace sim
