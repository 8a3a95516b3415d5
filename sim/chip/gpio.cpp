#include "sim/chip/gpio.h"

namespace sim {
namespace {
constexpr uint32_t kDir = 0x00, kMask = 0x10, kPin = 0x14, kSet = 0x18, kClr = 0x1C;
constexpr uint32_t kIoPin = 0x0, kIoSet = 0x4, kIoDir = 0x8, kIoClr = 0xC;
}  // namespace

Gpio::Gpio(const Scb& scb, PinConnect& pins) : scb_(scb), pins_(pins) {
  pins_.setListener(&Gpio::onFunctionChange, this);
}

void Gpio::setDriver(unsigned pin, unsigned function, PinDriver* driver) {
  if (pin >= 32 || function < 1 || function > 3) return;
  drivers_[pin][function - 1] = driver;
  driven_ = 0;
  for (unsigned p = 0; p < 32; ++p)
    for (PinDriver* d : drivers_[p])
      if (d) driven_ |= 1u << p;
}

bool Gpio::level(unsigned pin, Cycle now) {
  unsigned f = pins_.function(pin);
  if (f == 0) {
    if (dir_ >> pin & 1u) return latch_ >> pin & 1u;
  } else if (PinDriver* d = drivers_[pin][f - 1]) {
    return d->driven(pin, now);
  }
  return board_ ? board_->drive(pin, now) : true;
}

uint32_t Gpio::pinLevels(Cycle now) {
  uint32_t out = gpioOutputs();
  uint32_t v = latch_ & out;
  uint32_t rest = ~out;
  uint32_t byDriver = rest & pins_.peripheralPins() & driven_;
  for (uint32_t m = byDriver; m; m &= m - 1) {
    unsigned p = static_cast<unsigned>(__builtin_ctz(m));
    PinDriver* d = drivers_[p][pins_.function(p) - 1];
    if (!d) byDriver &= ~(1u << p);
    else if (d->driven(p, now)) v |= 1u << p;
  }
  rest &= ~byDriver;
  if (rest) v |= board_ ? board_->driveAll(rest, now) & rest : rest;
  return v;
}

void Gpio::notify(uint32_t oldOut, uint32_t oldLevels, Cycle now) {
  if (!board_) return;
  uint32_t out = gpioOutputs();
  uint32_t changed = (out ^ oldOut) | ((latch_ & out) ^ oldLevels);
  for (uint32_t m = changed; m; m &= m - 1) {
    unsigned p = static_cast<unsigned>(__builtin_ctz(m));
    board_->outputChanged(p, level(p, now), now);
  }
}

void Gpio::apply(uint32_t dir, uint32_t latch, Cycle now) {
  uint32_t oldOut = gpioOutputs();
  uint32_t oldLevels = latch_ & oldOut;
  dir_ = dir;
  latch_ = latch;
  notify(oldOut, oldLevels, now);
}

void Gpio::onFunctionChange(void* ctx, uint32_t changed, uint32_t oldPeripheral, Cycle now) {
  auto* self = static_cast<Gpio*>(ctx);
  if (self->board_)
    for (uint32_t m = changed; m; m &= m - 1) {
      unsigned p = static_cast<unsigned>(__builtin_ctz(m));
      self->board_->functionChanged(p, self->pins_.function(p), now);
    }
  uint32_t wasOut = self->dir_ & ~oldPeripheral;
  self->notify(wasOut, self->latch_ & wasOut, now);
}

uint32_t Gpio::readFast(uint32_t offset, unsigned bytes, Cycle now) {
  if (!scb_.fastGpio()) return 0;
  unsigned shift = 8 * (offset & 3u);
  uint32_t v = 0;
  switch (offset & ~3u) {
    case kDir: v = dir_; break;
    case kMask: v = mask_; break;
    case kPin: v = pinLevels(now) & ~mask_; break;
    case kSet: v = latch_ & ~mask_; break;  // FIOSET reads the output latch
    default: return 0;  // FIOCLR is write-only
  }
  v >>= shift;
  return bytes >= 4 ? v : v & ((1u << (8 * bytes)) - 1);
}

void Gpio::writeFast(uint32_t offset, unsigned bytes, uint32_t value, Cycle now) {
  if (!scb_.fastGpio()) return;
  unsigned shift = 8 * (offset & 3u);
  uint32_t lane = (bytes >= 4 ? ~0u : ((1u << (8 * bytes)) - 1)) << shift;
  uint32_t v = (value << shift) & lane;
  uint32_t open = lane & ~mask_;  // FIOMASK shields pins from PIN/SET/CLR
  switch (offset & ~3u) {
    case kDir: apply((dir_ & ~lane) | v, latch_, now); break;
    case kMask: mask_ = (mask_ & ~lane) | v; break;
    case kPin: apply(dir_, (latch_ & ~open) | (v & open), now); break;
    case kSet: apply(dir_, latch_ | (v & open), now); break;
    case kClr: apply(dir_, latch_ & ~(v & open), now); break;
    default: break;
  }
}

uint32_t Gpio::readLegacy(uint32_t offset, Cycle now) {
  if (scb_.fastGpio()) return 0;
  switch (offset) {
    case kIoPin: return pinLevels(now);
    case kIoSet: return latch_;
    case kIoDir: return dir_;
    default: return 0;
  }
}

void Gpio::writeLegacy(uint32_t offset, uint32_t value, Cycle now) {
  if (scb_.fastGpio()) return;
  switch (offset) {
    case kIoPin: apply(dir_, value, now); break;
    case kIoSet: apply(dir_, latch_ | value, now); break;
    case kIoDir: apply(value, latch_, now); break;
    case kIoClr: apply(dir_, latch_ & ~value, now); break;
    default: break;
  }
}

}  // namespace sim
