// What the chip's memory map asks of a peripheral model, and the wires the
// models use to reach each other and the board.
#pragma once

#include <cstdint>

#include "sim/chip/scheduler.h"

namespace sim {

// A block of registers on the peripheral bus. Offsets are from the block's
// base; `now` is the cycle of the access, to which the model first advances.
class Peripheral {
 public:
  virtual ~Peripheral() = default;
  virtual uint32_t read(uint32_t offset, unsigned bytes, Cycle now) = 0;
  virtual void write(uint32_t offset, unsigned bytes, uint32_t value, Cycle now) = 0;
  // False for an offset the block does not decode; the chip reports it.
  virtual bool decodes(uint32_t offset) const { (void)offset; return true; }
};

// Interrupt request lines into the VIC, by VIC source number.
class InterruptLines {
 public:
  virtual ~InterruptLines() = default;
  virtual void setSource(unsigned source, bool asserted) = 0;
};

// Port 0 as the other models see it: the PINSEL function of a pin (0 = GPIO)
// and the level a read of FIOPIN would give at `now`.
class PinState {
 public:
  virtual ~PinState() = default;
  virtual unsigned function(unsigned pin) const = 0;
  virtual bool level(unsigned pin, Cycle now) = 0;
};

// The board's side of port 0: levels it drives on the chip's inputs, and the
// chip's general-purpose outputs as they change.
class BoardPins {
 public:
  virtual ~BoardPins() = default;
  // Level the board drives on `pin` (used when the pin is not a chip output).
  virtual bool drive(unsigned pin, Cycle now) = 0;
  // A general-purpose output of the chip changed (level or direction).
  virtual void outputChanged(unsigned pin, bool level, Cycle now) = 0;
};

}  // namespace sim
