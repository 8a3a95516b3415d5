#include "sim/frontend/live.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace sim::frontend {
namespace {

termios savedTerminal{};

}  // namespace

Live::~Live() {
  if (rawTerminal_) tcsetattr(0, TCSANOW, &savedTerminal);
}

bool Live::open(const Options& options, std::string& error) {
  realtime_ = options.realtime;
  if (options.pty) {
    if (!pty_.open(error)) return false;
    std::fprintf(stderr, "lpc-sim: console on %s\n", pty_.path().c_str());
  }
  // A real-time run at a terminal has a person at the board.
  if (options.realtime && isatty(0)) {
    stdin_ = true;
    if (tcgetattr(0, &savedTerminal) == 0) {
      termios raw = savedTerminal;
      // Keys go to the firmware as typed; output keeps the firmware's own CR LF.
      cfmakeraw(&raw);
      raw.c_oflag |= OPOST;
      rawTerminal_ = tcsetattr(0, TCSANOW, &raw) == 0;
    }
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
  }
  return true;
}

void Live::handleKey(System& system, Cycle now, char key, std::string& console) {
  if (key == kQuitKey || (key == kInterruptKey && !pty_.isOpen())) {
    quit_ = true;
    return;
  }
  if (const char* b = std::strchr(kButtonKeys, key); b && key != '\0') {
    const Cycle hold = system.cycleAtSeconds(system.secondsAt(now) + kButtonHoldSeconds);
    system.press(static_cast<Button>(b - kButtonKeys), now, hold);
    return;
  }
  // With the console on the pty, standard input carries only the simulator's keys.
  if (!pty_.isOpen()) console += key;
}

bool Live::poll(System& system, Cycle now) {
  char buf[256];
  std::string console;
  if (pty_.isOpen()) {
    for (size_t n; (n = pty_.read(buf, sizeof buf)) > 0;) console.append(buf, n);
  }
  if (stdin_) {
    for (ssize_t n; (n = ::read(0, buf, sizeof buf)) > 0;)
      for (ssize_t i = 0; i < n; ++i) handleKey(system, now, buf[i], console);
  }
  if (!console.empty()) system.consoleInput(console, now);
  return !quit_;
}

void Live::pace(double seconds) {
  if (!realtime_) return;
  const auto wall = std::chrono::steady_clock::now();
  if (!started_) {
    start_ = wall - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(seconds));
    started_ = true;
    return;
  }
  const auto due = start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(seconds));
  if (due > wall) std::this_thread::sleep_until(due);
}

}  // namespace sim::frontend
