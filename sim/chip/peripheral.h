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
  // True while the pin is a general-purpose output (function 0, FIODIR set).
  virtual bool isOutput(unsigned pin) const { (void)pin; return false; }
};

// A model that drives a pin through one of the pin's peripheral functions
// (MAT3.3 on P0.30, TxD0 on P0.0): the GPIO block asks it for the level
// whenever the pin is in that function.
class PinDriver {
 public:
  virtual ~PinDriver() = default;
  virtual bool driven(unsigned pin, Cycle now) = 0;
};

// The analog side of the board: the A/D converter samples a channel at the
// end of a conversion and gets a 10-bit reading (0..1023 of VREF).
class AnalogInputs {
 public:
  virtual ~AnalogInputs() = default;
  virtual unsigned sample(unsigned channel, Cycle now) = 0;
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
  // The PINSEL function of `pin` changed (a clock pin handed between the
  // GPIO and a timer's match output, a chip select to SSEL1).
  virtual void functionChanged(unsigned pin, unsigned function, Cycle now) {
    (void)pin; (void)function; (void)now;
  }
  // Levels driven on every pin of `pins` at once, as bits; FIOPIN reads use
  // it so that a board can answer without one call per pin.
  virtual uint32_t driveAll(uint32_t pins, Cycle now) {
    uint32_t v = 0;
    for (unsigned p = 0; p < 32; ++p)
      if ((pins >> p & 1u) && drive(p, now)) v |= 1u << p;
    return v;
  }
};

}  // namespace sim
