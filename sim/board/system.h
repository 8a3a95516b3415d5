// The LPC2103 with the whole board around it. One object per simulated
// board; the CPU core (sim/cpu) or the host port (sim/port) drives it through
// chip(), the front end through the rest.
//
// Wiring:
// - TIMER3's MAT3.3 on P0.30 (or P0.30 toggled by hand as a GPIO output)
//   clocks the board's divider; the divider's bit clock goes to P0.28
//   (CAP2.1) and SCK0 (P0.4), its frame reference to P0.29 (CAP2.2); it
//   frames SPI0 (SSEL0 on P0.7) and SPI0's words go to the DAC's audio input.
// - The SSP goes to the board's SSP bus: the card (select P0.21) and the
//   DAC's control port (latch P0.23); P0.31 enables the DAC.
// - Buttons pull P0.15/16/17/25 low while pressed; LEDs on P0.2 and P0.18
//   are traced; the battery reaches AD0.7 through a 1:2 divider.
// - Every other input reads high (the board's pull-ups).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board/battery.h"
#include "sim/board/buttons.h"
#include "sim/board/clock_divider.h"
#include "sim/board/leds.h"
#include "sim/board/pcm1770.h"
#include "sim/board/sdcard.h"
#include "sim/board/sdcard_bus.h"
#include "sim/chip/lpc2103.h"
#include "sim/chip/peripheral.h"
#include "sim/chip/spi0.h"
#include "sim/chip/ssp.h"
#include "sim/chip/timer.h"

namespace sim {

class System : public BoardPins, public AnalogInputs {
 public:
  struct Options {
    uint64_t seed = 1;      // power-up phase of the board's clock divider
    double batteryVolts = 4.2;
    int batteryRaw = -1;    // a 10-bit A/D reading instead of volts when >= 0
    bool keepAudio = true;  // keep every received audio word in audio()
  };
  struct ConsoleByte {
    Cycle at;
    uint8_t byte;
  };
  struct AudioWord {
    Cycle at;
    int16_t sample;
  };
  using ConsoleSink = void (*)(void* ctx, uint8_t byte, Cycle at);
  using AudioSink = Pcm1770::AudioSink;

  System() : System(Options{}) {}
  explicit System(const Options& options);
  System(const System&) = delete;
  System& operator=(const System&) = delete;
  ~System() override;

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
  void setConsoleSink(ConsoleSink fn, void* ctx) { consoleSink_ = fn; consoleCtx_ = ctx; }
  // A terminal types `text` starting at cycle `at`, byte after byte.
  void consoleInput(std::string_view text, Cycle at);

  void press(Button b, Cycle from, Cycle to) { buttons_.press(b, from, to); }
  Battery& battery() { return battery_; }
  const Leds& leds() const { return leds_; }

  // The card: inserts the image (false with `error` on failure); without one
  // the slot is empty and MISO1 reads the pull-up.
  bool insertCard(const std::string& path, const SdCard::Options& options, std::string& error);
  void addCardFault(const CardFault& fault) { card_.addFault(fault); }
  SdCard* card() { return cardInserted_ ? &card_ : nullptr; }

  // The DAC: its register writes with times, and the audio words it
  // received while enabled (also to a sink as they come).
  const Pcm1770& dac() const { return dac_; }
  const std::vector<AudioWord>& audio() const { return audio_; }
  void setAudioSink(AudioSink fn, void* ctx) { audioSink_ = fn; audioCtx_ = ctx; }

  Timer& timer2() { return timer2_; }
  Timer& timer3() { return timer3_; }
  Spi0& spi0() { return spi0_; }
  Ssp& ssp() { return ssp_; }
  ClockDivider& clockDivider() { return divider_; }

  // BoardPins
  bool drive(unsigned pin, Cycle now) override;
  uint32_t driveAll(uint32_t pins, Cycle now) override;
  void outputChanged(unsigned pin, bool level, Cycle now) override;
  void functionChanged(unsigned pin, unsigned function, Cycle now) override;
  // AnalogInputs
  unsigned sample(unsigned channel, Cycle now) override;

 private:
  // A pin driven through a timer's external match output.
  struct MatchPin : PinDriver {
    Timer* timer = nullptr;
    unsigned match = 0;
    bool driven(unsigned, Cycle now) override { return timer->matchOutput(match, now); }
  };
  static unsigned pclkOf(void* ctx);
  static void onConsole(void* ctx, uint8_t byte, Cycle at);
  static void onAudio(void* ctx, int16_t sample, Cycle at);
  static void onSpiWord(void* ctx, uint16_t word, Cycle at);
  static void onDividerChange(void* ctx, Cycle now);
  static double cardSeconds(void* ctx, Cycle at);
  // The divider's input follows P0.30: MAT3.3 in function 2, else the pin.
  void routeSysclk(Cycle now);

  Options options_;
  Lpc2103 chip_;
  Timer timer3_;
  ClockDivider divider_;
  Timer timer2_;
  Spi0 spi0_;
  Ssp ssp_;
  Pcm1770 dac_;
  SdCard card_;
  bool cardInserted_ = false;
  SspBoardBus sspBus_;
  MatchPin mat21_, mat22_, mat33_;
  Buttons buttons_;
  Leds leds_;
  Battery battery_;
  std::vector<ConsoleByte> console_;
  std::vector<AudioWord> audio_;
  ConsoleSink consoleSink_ = nullptr;
  void* consoleCtx_ = nullptr;
  AudioSink audioSink_ = nullptr;
  void* audioCtx_ = nullptr;
};

}  // namespace sim
