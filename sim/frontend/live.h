// A person at the simulated board: console keys typed live (on the terminal
// or the pseudo-terminal), the board's buttons on keys of the simulator's own,
// and simulated time paced to the wall clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "sim/board/system.h"
#include "sim/frontend/options.h"
#include "sim/frontend/pty.h"

namespace sim::frontend {

// The simulator's own keys, read from standard input in a --realtime run at
// a terminal (the terminal in raw mode).
inline constexpr char kButtonKeys[] = "1234";   // pause, down, up, next
inline constexpr char kQuitKey = 0x1D;          // Ctrl-]
inline constexpr char kInterruptKey = 0x03;     // Ctrl-C, in raw mode a byte like any other
// How long a button key holds its button: past the player's 10,000-poll hold
// and repeat thresholds, short of its second repeat.
inline constexpr double kButtonHoldSeconds = 0.25;

class Live {
 public:
  Live() = default;
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;
  ~Live();

  // Sets up what the options ask for (--pty, --realtime);
  // false with `error` set on failure. Prints the pty's path on standard error.
  bool open(const Options& options, std::string& error);
  // Console output goes to the pseudo-terminal rather than the console file.
  bool ownsOutput() const { return pty_.isOpen(); }
  void put(uint8_t byte) { pty_.put(byte); }
  // Delivers what has been typed since the last poll; false once the user
  // asked to end the run.
  bool poll(System& system, Cycle now);
  // With --realtime, waits until the wall clock has caught up with `seconds`.
  void pace(double seconds);

 private:
  void handleKey(System& system, Cycle now, char key, std::string& console);
  Pty pty_;
  bool stdin_ = false;
  bool rawTerminal_ = false;
  bool realtime_ = false;
  bool quit_ = false;
  std::chrono::steady_clock::time_point start_{};
  bool started_ = false;
};

}  // namespace sim::frontend
