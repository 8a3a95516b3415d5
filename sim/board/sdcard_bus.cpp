#include "sim/board/sdcard_bus.h"

namespace sim {

uint16_t SspBoardBus::exchange(uint16_t out, unsigned bits, Cycle start, Cycle end) {
  uint16_t ones = uint16_t((1u << bits) - 1);
  if (pins_.function(kSck1Pin) != 2) return pins_.function(kMiso1Pin) == 1 ? ones : 0;
  uint16_t mosi = out;
  if (pins_.function(kMosi1Pin) != 1) mosi = pins_.level(kMosi1Pin, start) ? ones : 0;
  uint16_t in = ones;
  if (card_) {
    unsigned cs = pins_.function(kCardSelectPin);
    bool selected = cs == 1 || (cs == 0 && !pins_.level(kCardSelectPin, start));
    if (selected) in = card_->exchangeBits(mosi, bits, end);
    else card_->idleClocks(bits, end);
  }
  if (dac_) dac_->controlBits(mosi, bits, end);
  return pins_.function(kMiso1Pin) == 1 ? in : 0;
}

}  // namespace sim
