// The LPC2103 with the whole board around it: the chip's own blocks, the
// board's buttons, LEDs and battery, and the console terminal. One object
// per simulated board; the CPU core (sim/cpu) or the host port (sim/port)
// drives it through chip(), the front end through the rest.
//
// Pins: undriven inputs read high (the board's pull-ups); the buttons pull
// their pins low while pressed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sim/board/battery.h"
#include "sim/board/buttons.h"
#include "sim/board/leds.h"
#include "sim/chip/lpc2103.h"
#include "sim/chip/peripheral.h"

namespace sim {

class System : public BoardPins, public AnalogInputs {
 public:
  struct Options {
    uint64_t seed = 1;      // power-up phases of the board's clocks
    double batteryVolts = 4.2;
    int batteryRaw = -1;    // a 10-bit A/D reading instead of volts when >= 0
  };
  struct ConsoleByte {
    Cycle at;
    uint8_t byte;
  };
  using ConsoleSink = void (*)(void* ctx, uint8_t byte, Cycle at);

  System() : System(Options{}) {}
  explicit System(const Options& options);
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  Lpc2103& chip() { return chip_; }
  Scheduler& scheduler() { return chip_.scheduler(); }
  const Options& options() const { return options_; }
  // Seconds since reset at cycle `c`, and the inverse, over the clock plan.
  double secondsAt(Cycle c) const { return chip_.secondsAt(c); }
  Cycle cycleAtSeconds(double s) const { return chip_.cycleAtSeconds(s); }

  // Loads a flash image; false when the boot loader would refuse it (the
  // vector words do not sum to 0).
  bool loadImage(std::span<const uint8_t> image);

  // The core's interrupt inputs, called on every change of the VIC outputs.
  void setIrqOutput(Vic::Output fn, void* ctx) { chip_.vic().setIrqOutput(fn, ctx); }
  void setFiqOutput(Vic::Output fn, void* ctx) { chip_.vic().setFiqOutput(fn, ctx); }

  // Console: every byte UART0 sent, with the cycle its stop bit ended; a
  // sink sees each byte as it is sent, too.
  const std::vector<ConsoleByte>& consoleOut() const { return console_; }
  void setConsoleSink(ConsoleSink fn, void* ctx) { sink_ = fn; sinkCtx_ = ctx; }
  // A terminal types `text` starting at cycle `at`, byte after byte.
  void consoleInput(std::string_view text, Cycle at);

  void press(Button b, Cycle from, Cycle to) { buttons_.press(b, from, to); }
  Battery& battery() { return battery_; }
  const Leds& leds() const { return leds_; }

  // BoardPins
  bool drive(unsigned pin, Cycle now) override;
  uint32_t driveAll(uint32_t pins, Cycle now) override;
  void outputChanged(unsigned pin, bool level, Cycle now) override;
  void functionChanged(unsigned pin, unsigned function, Cycle now) override;
  // AnalogInputs
  unsigned sample(unsigned channel, Cycle now) override;

 private:
  static void onConsole(void* ctx, uint8_t byte, Cycle at);

  Options options_;
  Lpc2103 chip_;
  Buttons buttons_;
  Leds leds_;
  Battery battery_;
  std::vector<ConsoleByte> console_;
  ConsoleSink sink_ = nullptr;
  void* sinkCtx_ = nullptr;
};

}  // namespace sim
