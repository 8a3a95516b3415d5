#include "sim/chip/uart.h"

#include <algorithm>
#include <cmath>

namespace sim {
namespace {
constexpr uint32_t kRbr = 0x00, kIer = 0x04, kIir = 0x08, kLcr = 0x0C, kLsr = 0x14;
constexpr uint32_t kScr = 0x1C, kAcr = 0x20, kFdr = 0x28, kTer = 0x30;
constexpr uint8_t kDlab = 0x80;
constexpr uint8_t kRdr = 0x01, kOe = 0x02, kThre = 0x20, kTemt = 0x40;
}  // namespace

Uart::Uart(Scheduler& sched, const Scb& scb, InterruptLines& irq)
    : sched_(sched), scb_(scb), irq_(irq) {
  slot_ = sched_.add(&Uart::onEvent, this);
}

bool Uart::decodes(uint32_t offset) const {
  switch (offset & ~3u) {
    case kRbr: case kIer: case kIir: case kLcr: case kLsr: case kScr:
    case kAcr: case kFdr: case kTer:
      return true;
    default:
      return false;
  }
}

double Uart::bitCycles() const {
  unsigned divisor = (dlm_ << 8 | dll_);
  if (divisor == 0) divisor = 1;
  unsigned add = fdr_ & 15u, mul = fdr_ >> 4;
  double frac = (mul == 0 || add == 0) ? 1.0 : 1.0 + static_cast<double>(add) / mul;
  return static_cast<double>(scb_.pclkDivisor()) * 16.0 * divisor * frac;
}

Cycle Uart::frameCycles() const {
  unsigned dataBits = 5 + (lcr_ & 3u);
  unsigned parity = (lcr_ >> 3) & 1u;
  unsigned halfStops = (lcr_ & 4u) ? (dataBits == 5 ? 3 : 4) : 2;
  unsigned halfBits = 2 * (1 + dataBits + parity) + halfStops;
  return static_cast<Cycle>(std::llround(bitCycles() * halfBits / 2.0));
}

unsigned Uart::trigger() const {
  static constexpr unsigned kLevels[4] = {1, 4, 8, 14};
  return (fcr_ & 1u) ? kLevels[fcr_ >> 6] : 1;
}

void Uart::startTx(Cycle at) {
  if (!txCount_ || !(ter_ & 0x80)) return;
  shiftByte_ = tx_[txHead_];
  txHead_ = (txHead_ + 1) % kFifoDepth;
  --txCount_;
  shifting_ = true;
  shiftEnd_ = at + frameCycles();
  if (txCount_ == 0) threIrq_ = true;
}

void Uart::nextArrival(Cycle after) {
  rxNext_ = incoming_.empty() ? kNever : std::max(incoming_.front().at, after);
}

void Uart::advance(Cycle now) {
  while (true) {
    Cycle tx = shifting_ ? shiftEnd_ : kNever;
    Cycle rx = rxNext_;
    if (tx > now && rx > now) break;
    if (tx <= rx) {
      shifting_ = false;
      if (sink_) sink_(sinkCtx_, shiftByte_, tx);
      startTx(tx);
    } else {
      uint8_t b = incoming_.front().byte;
      incoming_.pop_front();
      if (rxCount_ < depth()) {
        rx_[(rxHead_ + rxCount_) % kFifoDepth] = b;
        ++rxCount_;
      } else {
        lsrErrors_ |= kOe;
      }
      lastArrival_ = rx;
      nextArrival(rx + frameCycles());
    }
  }
}

void Uart::reschedule() {
  Cycle next = std::min(shifting_ ? shiftEnd_ : kNever, rxNext_);
  if (next == kNever) sched_.cancel(slot_);
  else sched_.schedule(slot_, next);
}

void Uart::updateIrq() {
  bool rls = (ier_ & 4u) && (lsrErrors_ & 0x1Eu);
  bool rda = (ier_ & 1u) && rxCount_ >= trigger();
  bool thre = (ier_ & 2u) && threIrq_;
  irq_.setSource(kVicSource, rls || rda || thre);
}

void Uart::onEvent(void* ctx, Cycle when) {
  auto* self = static_cast<Uart*>(ctx);
  self->advance(when);
  self->reschedule();
  self->updateIrq();
}

void Uart::receive(uint8_t byte, Cycle at) {
  bool idle = incoming_.empty();
  // The byte is complete one frame after the terminal starts it.
  incoming_.push_back({byte, at + frameCycles()});
  if (idle) nextArrival(lastArrival_ + frameCycles());
  reschedule();
}

uint32_t Uart::read(uint32_t offset, unsigned, Cycle now) {
  advance(now);
  uint32_t v = 0;
  switch (offset & ~3u) {
    case kRbr:
      if (lcr_ & kDlab) { v = dll_; break; }
      if (rxCount_) {
        v = rx_[rxHead_];
        rxHead_ = (rxHead_ + 1) % kFifoDepth;
        --rxCount_;
      }
      break;
    case kIer: v = (lcr_ & kDlab) ? dlm_ : ier_; break;
    case kIir: {
      uint32_t fifo = (fcr_ & 1u) ? 0xC0u : 0;
      if ((ier_ & 4u) && (lsrErrors_ & 0x1Eu)) v = fifo | 0x6;
      else if ((ier_ & 1u) && rxCount_ >= trigger()) v = fifo | 0x4;
      else if ((ier_ & 2u) && threIrq_) { v = fifo | 0x2; threIrq_ = false; }
      else v = fifo | 0x1;
      break;
    }
    case kLcr: v = lcr_; break;
    case kLsr:
      v = (rxCount_ ? kRdr : 0) | lsrErrors_ | (txCount_ == 0 ? kThre : 0) |
          (txCount_ == 0 && !shifting_ ? kTemt : 0);
      lsrErrors_ = 0;
      break;
    case kScr: v = scr_; break;
    case kAcr: v = acr_; break;
    case kFdr: v = fdr_; break;
    case kTer: v = ter_; break;
  }
  reschedule();
  updateIrq();
  return v;
}

void Uart::write(uint32_t offset, unsigned, uint32_t value, Cycle now) {
  advance(now);
  uint8_t b = static_cast<uint8_t>(value);
  switch (offset & ~3u) {
    case kRbr:
      if (lcr_ & kDlab) { dll_ = b; break; }
      if (txCount_ < depth()) {
        tx_[(txHead_ + txCount_) % kFifoDepth] = b;
        ++txCount_;
      }
      threIrq_ = false;
      if (!shifting_) startTx(now);
      break;
    case kIer:
      if (lcr_ & kDlab) { dlm_ = b; break; }
      // Enabling THRE with the FIFO already empty raises it at once.
      if ((b & 2u) && !(ier_ & 2u) && txCount_ == 0) threIrq_ = true;
      ier_ = b & 7u;
      break;
    case kIir: {  // FCR
      bool enableChange = (b ^ fcr_) & 1u;
      if (enableChange || (b & 2u)) rxCount_ = rxHead_ = 0;
      if (enableChange || (b & 4u)) txCount_ = txHead_ = 0;
      fcr_ = b & 0xC1u;
      break;
    }
    case kLcr: lcr_ = b; break;
    case kScr: scr_ = b; break;
    case kAcr: acr_ = b; break;
    case kFdr: fdr_ = b; break;
    case kTer:
      ter_ = b & 0x80u;
      if (!shifting_) startTx(now);
      break;
    default: break;
  }
  reschedule();
  updateIrq();
}

}  // namespace sim
