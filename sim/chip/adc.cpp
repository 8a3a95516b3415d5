#include "sim/chip/adc.h"

namespace sim {
namespace {
constexpr uint32_t kCr = 0x00, kGdr = 0x04, kInten = 0x0C, kDr0 = 0x10, kStat = 0x30;
constexpr uint32_t kDone = 1u << 31, kOverrun = 1u << 30;
constexpr uint32_t kBurst = 1u << 16, kPdn = 1u << 21;
}  // namespace

Adc::Adc(Scheduler& sched, const Scb& scb, InterruptLines& irq)
    : sched_(sched), scb_(scb), irq_(irq) {
  slot_ = sched_.add(&Adc::onDone, this);
}

bool Adc::decodes(uint32_t offset) const {
  offset &= ~3u;
  return offset == kCr || offset == kGdr || offset == kInten || offset == kStat ||
         (offset >= kDr0 && offset < kDr0 + 32);
}

Cycle Adc::conversionCycles() const {
  unsigned clkdiv = (cr_ >> 8) & 0xFFu;
  unsigned clocks = 11 - ((cr_ >> 17) & 7u);
  return static_cast<Cycle>(scb_.pclkDivisor()) * (clkdiv + 1) * clocks;
}

void Adc::start(unsigned channel, Cycle now) {
  converting_ = channel;
  busy_ = true;
  sched_.schedule(slot_, now + conversionCycles());
}

unsigned Adc::nextBurstChannel() const {
  uint32_t sel = cr_ & 0xFFu;
  for (unsigned i = 1; i <= 8; ++i) {
    unsigned ch = (converting_ + i) & 7u;
    if (sel >> ch & 1u) return ch;
  }
  return 0;
}

void Adc::onDone(void* ctx, Cycle when) {
  auto* self = static_cast<Adc*>(ctx);
  unsigned ch = self->converting_;
  unsigned bits = 10 - ((self->cr_ >> 17) & 7u);
  unsigned reading = self->inputs_ ? self->inputs_->sample(ch, when) : 0;
  if (reading > 1023) reading = 1023;
  // A shorter conversion keeps only the top bits of the 10.
  reading &= (1023u >> (10 - bits)) << (10 - bits);
  uint32_t v = reading << 6 | kDone;
  if (self->dr_[ch] & kDone) v |= kOverrun;
  self->dr_[ch] = v;
  self->gdr_ = v | ch << 24 | ((self->gdr_ & kDone) ? kOverrun : 0);
  self->busy_ = false;
  if ((self->cr_ & kBurst) && (self->cr_ & kPdn) && (self->cr_ & 0xFFu))
    self->start(self->nextBurstChannel(), when);
  self->updateIrq();
}

void Adc::updateIrq() {
  uint32_t done = 0;
  for (unsigned ch = 0; ch < 8; ++ch)
    if (dr_[ch] & kDone) done |= 1u << ch;
  bool global = (inten_ & 0x100u) && (gdr_ & kDone);
  irq_.setSource(kVicSource, global || (done & inten_ & 0xFFu));
}

uint32_t Adc::read(uint32_t offset, unsigned, Cycle) {
  offset &= ~3u;
  uint32_t v = 0;
  if (offset == kCr) return cr_;
  if (offset == kInten) return inten_;
  if (offset == kGdr) {
    v = gdr_;
    gdr_ &= ~(kDone | kOverrun);
  } else if (offset == kStat) {
    for (unsigned ch = 0; ch < 8; ++ch) {
      if (dr_[ch] & kDone) v |= 1u << ch;
      if (dr_[ch] & kOverrun) v |= 1u << (8 + ch);
    }
    if (v & 0xFFu & inten_) v |= 1u << 16;
    if ((inten_ & 0x100u) && (gdr_ & kDone)) v |= 1u << 16;
    return v;
  } else if (offset >= kDr0 && offset < kDr0 + 32) {
    unsigned ch = (offset - kDr0) / 4;
    v = dr_[ch];
    dr_[ch] &= ~(kDone | kOverrun);
  }
  updateIrq();
  return v;
}

void Adc::write(uint32_t offset, unsigned, uint32_t value, Cycle now) {
  offset &= ~3u;
  if (offset == kInten) {
    inten_ = value & 0x1FFu;
  } else if (offset == kCr) {
    cr_ = value & 0x0F2FFFFFu;
    if (!(cr_ & kPdn) || !(cr_ & 0xFFu)) {
      // Powered down: a conversion in flight is lost.
      sched_.cancel(slot_);
      busy_ = false;
    } else if (cr_ & kBurst) {
      if (!busy_) {
        converting_ = 7;
        start(nextBurstChannel(), now);
      }
    } else if (((cr_ >> 24) & 7u) == 1) {
      // START = 001: software start on the lowest selected channel.
      start(static_cast<unsigned>(__builtin_ctz(cr_ & 0xFFu)), now);
    } else {
      sched_.cancel(slot_);
      busy_ = false;
    }
  }
  updateIrq();
}

}  // namespace sim
