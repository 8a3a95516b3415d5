#include "sim/chip/pinsel.h"

namespace sim {

uint32_t PinConnect::read(uint32_t offset, unsigned, Cycle) {
  return offset < 8 ? sel_[offset >> 2] : 0;
}

void PinConnect::write(uint32_t offset, unsigned, uint32_t value, Cycle now) {
  if (offset >= 8) return;
  unsigned reg = offset >> 2;
  uint32_t old = sel_[reg];
  sel_[reg] = value;
  uint32_t changed = 0;
  uint32_t oldPeripheral = peripheral_;
  peripheral_ = 0;
  for (unsigned pin = 0; pin < 32; ++pin) {
    if (function(pin)) peripheral_ |= 1u << pin;
    if (pin >> 4 == reg) {
      unsigned shift = 2 * (pin & 15);
      if (((old ^ value) >> shift) & 3u) changed |= 1u << pin;
    }
  }
  if (changed && listener_) listener_(ctx_, changed, oldPeripheral, now);
}

}  // namespace sim
