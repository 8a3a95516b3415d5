// Pin connect block at 0xE002C000: PINSEL0 (P0.0..15) and PINSEL1
// (P0.16..31), two bits per pin, 0 = general-purpose I/O.
#pragma once

#include <cstdint>

#include "sim/chip/peripheral.h"

namespace sim {

class PinConnect : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0xE002C000;
  // Told of the pins whose function changed, and which pins had a
  // peripheral function before the write.
  using Listener = void (*)(void* ctx, uint32_t changedPins, uint32_t oldPeripheralPins, Cycle now);

  uint32_t read(uint32_t offset, unsigned bytes, Cycle now) override;
  void write(uint32_t offset, unsigned bytes, uint32_t value, Cycle now) override;
  bool decodes(uint32_t offset) const override { return offset < 8; }

  unsigned function(unsigned pin) const { return (sel_[pin >> 4 & 1] >> (2 * (pin & 15))) & 3u; }
  // Pins whose function is not 0.
  uint32_t peripheralPins() const { return peripheral_; }
  void setListener(Listener fn, void* ctx) { listener_ = fn; ctx_ = ctx; }

 private:
  uint32_t sel_[2] = {0, 0};
  uint32_t peripheral_ = 0;
  Listener listener_ = nullptr;
  void* ctx_ = nullptr;
};

}  // namespace sim
