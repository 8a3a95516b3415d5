// lpc-sim --isp: the boot loader's serial ISP on a pseudo-terminal, as a
// board held in boot-loader mode offers it on UART0. A flashing tool opens
// the terminal, programs the flash and starts it; the simulation then boots
// what was flashed, as the chip does after reset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/frontend/options.h"
#include "sim/isp/boot_loader.h"

namespace sim::frontend {

class IspSession {
 public:
  IspSession() = default;
  IspSession(const IspSession&) = delete;
  IspSession& operator=(const IspSession&) = delete;
  ~IspSession();

  // Opens the terminal and prints its path on standard error; false with a
  // message in `error`.
  bool open(std::string& error);
  const std::string& path() const { return path_; }

  // Serves the host until an accepted Go command, until the host closes
  // the terminal after having opened it, or until the line has been idle
  // for kIdleSeconds.
  void serve();

  isp::BootLoader& bootLoader() { return loader_; }

 private:
  void writeAll(const std::string& bytes);

  isp::BootLoader loader_;
  int master_ = -1;
  std::string path_;
};

// Before the session, the flash holds IMAGE when one is given, else it is
// erased. Returns 0 or an exit status with the message in `error`.
int loadInitialFlash(const Options& options, isp::BootLoader& loader, std::string& error);

// Writes the flashed image where --isp-out says, or to a file of its own
// when it does not, and points `options.image` at it so that the run boots
// it; `scratch` names that file of its own, for removal after the run.
// Returns 0 or an exit status with the message in `error`.
int handOverFlash(const isp::BootLoader& loader, Options& options, std::string& scratch,
                  std::string& error);

// Idle time after which the session gives up waiting for the host.
inline constexpr int kIspIdleSeconds = 600;

}  // namespace sim::frontend
