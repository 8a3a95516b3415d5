// The board the firmware unit tests run on: the host port's chip and board
// models booted as main boots them, the console as the UART sent it, and
// the chip's access trace for the order and values of register accesses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/board/sdcard.h"
#include "sim/port/port.h"

namespace rig {

struct Access {
  uint32_t addr;
  bool write;
  uint32_t value;
  sim::Cycle at;
};

// Records every peripheral access of the current board's chip while it
// lives. The hook sees each access as it is made; it may look at the
// models and at firmware globals, never go through the port.
class Trace {
 public:
  Trace();
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  std::function<void(const Access&)> hook;
  bool keep = true;   // false: only the hook sees accesses

  const std::vector<Access>& log() const { return log_; }
  void clear() { log_.clear(); }
  // Values written to addr, in order.
  std::vector<uint32_t> writesTo(uint32_t addr) const;
  size_t readsOf(uint32_t addr) const;
  // Index of the first write of value to addr at or after `from`; log size if none.
  size_t firstWrite(uint32_t addr, uint32_t value, size_t from = 0) const;
  // The last value written to addr before index `before`, or `otherwise`.
  uint32_t lastWritten(uint32_t addr, size_t before, uint32_t otherwise) const;

 private:
  static void onAccess(void* ctx, uint32_t addr, unsigned bytes, bool write, uint32_t value,
                       sim::Cycle at);
  std::vector<Access> log_;
};

struct Boot {
  uint64_t seed = 1;
  int batteryRaw = -1;
  bool audio = true;               // audioInit after the console, as main does
  std::string card;                // image path; empty: no card
  sim::SdCard::Options cardOptions{};
  uint16_t uartDivisor = 37;       // 115,200 bit/s
};

// The board with the console only: the audio clocks stay off.
inline Boot consoleOnly(uint64_t seed = 1) {
  Boot b;
  b.seed = seed;
  b.audio = false;
  return b;
}

// Rebuilds the board and runs systemInit, gpioInit, uart0Init, audioInit
// and the debug print's hook-up.
void boot(const Boot& how = {});
// Everything the UART has sent so far, once the queued bytes and those in
// its FIFO are out.
std::string console();

// Polls doIdle until the UART has handed over `key` typed now (at most
// `limit` polls); returns the polls made.
unsigned typeKey(char key, unsigned limit = 100000);

}  // namespace rig
