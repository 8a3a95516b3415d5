// The simulated board as the page drives it: the real firmware image on the
// ARMv4T core, run in slices of simulated time, with console text, DAC frames,
// presses, keys and the battery, the way lpc-sim runs a card.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/system.h"
#include "sim/cpu/core.h"

namespace web {

class Board {
 public:
  // Loads the flash image (a raw binary) and inserts the card image found
  // at `cardPath`; false with `error` set when either is refused.
  bool boot(const std::vector<uint8_t>& flash, const std::string& cardPath, std::string& error);
  // Runs `seconds` more of simulated time, in the 1 ms ticks lpc-sim uses, so
  // that a run in slices gives what one long run gives.
  void run(double seconds);

  double seconds() const;
  void press(sim::Button b, double seconds);
  void key(const std::string& text);
  void setBatteryVolts(double v);

  // What the board did since boot.
  const std::string& console() const { return console_; }
  const std::vector<int16_t>& frames() const { return frames_; }
  const std::string& fault() const { return fault_; }
  sim::System* system() { return system_.get(); }

 private:
  using Core = sim::cpu::Core<sim::Lpc2103>;
  static void onIrq(void* ctx, bool level);
  static void onFiq(void* ctx, bool level);
  static void onConsole(void* ctx, uint8_t byte, sim::Cycle at);
  static void onAudio(void* ctx, int16_t sample, sim::Cycle at);
  static void onTick(void* ctx, sim::Cycle when);
  static void onUnmapped(void* ctx, const sim::Lpc2103::Unmapped& access);

  std::unique_ptr<sim::System> system_;
  std::unique_ptr<Core> core_;
  int tickSlot_ = -1;
  double until_ = 0;
  bool sliceDone_ = false;
  std::string console_;
  std::vector<int16_t> frames_;
  std::string fault_;
};

}  // namespace web
