// The command line of lpc-sim, parsed into one record. The full contract
// (syntax, units, escapes, exit statuses) is docs/lpc-sim.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/buttons.h"

namespace sim::frontend {

using sim::Button;

struct KeyEvent {
  double at;          // simulated seconds
  std::string bytes;  // sent at the UART's receive rate from `at` on
};

struct PressEvent {
  double from, to;    // simulated seconds: pressed over [from, to)
  Button button;
};

struct Options {
  bool help = false;               // --help: print the usage and stop
  std::string image;
  std::string symbols;            // ELF with symbols for a HEX or BIN image
  std::string card;               // card image file; none = no card inserted
  bool sdhc = false;              // --card-type sdhc
  double seconds = 0;             // simulated run time; 0 = until stopped otherwise
  std::string until;              // stop once the console has printed this
  std::string wav;                // "-" = standard output
  std::string console;            // empty = standard output
  std::string leds;
  std::string stats;
  std::vector<KeyEvent> keys;
  std::vector<PressEvent> presses;
  std::optional<double> batteryVolts;
  std::optional<uint16_t> batteryRaw;  // 10-bit converter reading
  bool traceInstructions = false;
  bool traceIo = false;
  std::string traceFile;          // empty = standard error
  bool pty = false;
  bool realtime = false;          // pace simulated time to the wall clock
  std::vector<std::string> faults;
  std::optional<double> cardLatencyUs;
  uint64_t seed = 1;
  bool isp = false;               // the boot loader's ISP on a pseudo-terminal first
  std::string ispOut;             // where the flashed image goes
  int gdbPort = -1;               // GDB remote protocol on this loopback port; 0 = any free one
};

// Parses argv into `out`; returns an error message, empty on success.
std::string parseOptions(int argc, const char* const* argv, Options& out);

// Expands the escapes of --keys text: \\ \s (space) \n \r \t \xHH.
// Returns false on a malformed escape.
bool unescapeKeys(const std::string& text, std::string& out);

// The usage text printed for --help and after an option error.
const char* usage();

}  // namespace sim::frontend
