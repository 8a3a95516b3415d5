// A register file standing in for the chip under the firmware's host port,
// with hooks where a test plays the hardware's part and a log of accesses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "firmware/chip/reg.h"

namespace fake {

struct Access {
  uint32_t addr;
  bool write;
  uint32_t value;
};

struct Port {
  std::unordered_map<uint32_t, uint32_t> regs;
  std::unordered_map<uint32_t, fw::chip::Isr> vectors;
  // A hook replaces the register file for its address.
  std::unordered_map<uint32_t, std::function<uint32_t()>> onRead;
  std::unordered_map<uint32_t, std::function<void(uint32_t)>> onWrite;
  std::function<void()> onRelax;
  bool logging = false;
  std::vector<Access> log;

  uint32_t& reg(fw::chip::Reg32 r) { return regs[r.addr]; }
  template <typename T>
  uint32_t& reg(fw::chip::Reg<T> r) { return regs[r.addr]; }
  // FIOPIN as the pins stand; FIOSET and FIOCLR change it.
  uint32_t& pins();
  // Writes logged at addr, in order.
  std::vector<uint32_t> writesTo(uint32_t addr) const;
};

// Clears every register, hook, vector and the log.
Port& reset();
Port& port();

}  // namespace fake
