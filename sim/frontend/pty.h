// The console on a pseudo-terminal, for picocom, screen or a serial library:
// the simulator holds the master side, the user's program opens path().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim::frontend {

class Pty {
 public:
  Pty() = default;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  ~Pty();

  // Creates the pair, raw (no echo, no line-end translation: the firmware
  // sends its own CR LF); false with `error` set on failure.
  bool open(std::string& error);
  bool isOpen() const { return master_ >= 0; }
  const std::string& path() const { return path_; }

  // Sends one console byte; dropped when the other side reads too slowly,
  // as a real UART's bytes would be lost, rather than stall the simulation.
  void put(uint8_t byte);
  // Takes up to `n` bytes the other side wrote, without waiting; 0 if none.
  size_t read(char* buffer, size_t n);

 private:
  int master_ = -1;
  int slave_ = -1;  // held open so the pair lives while clients come and go
  std::string path_;
};

}  // namespace sim::frontend
