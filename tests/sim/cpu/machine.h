// A core on a flat zero-wait memory, with helpers to place code and run it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "sim/cpu/flat_core.h"

namespace sim::cpu::test {

inline constexpr uint32_t kCode = 0x1000;
inline constexpr uint32_t kData = 0x8000;
inline constexpr uint32_t kMemory = 0x20000;  // above this the bus faults

struct Machine {
  FlatBus bus{kMemory};
  Core<FlatBus> cpu{bus};

  // Starts in System mode, ARM state, interrupts masked.
  Machine() {
    cpu.reset();
    cpu.setCpsr(kSystem | kIrqMask | kFiqMask);
  }

  void arm(std::initializer_list<uint32_t> ops, uint32_t at = kCode) {
    for (uint32_t op : ops) {
      bus.poke32(at, op);
      at += 4;
    }
  }
  void thumb(std::initializer_list<uint16_t> ops, uint32_t at = kCode) {
    for (uint16_t op : ops) {
      bus.poke16(at, op);
      at += 2;
    }
  }
  // Places ARM code at kCode and points the core at it.
  void startArm(std::initializer_list<uint32_t> ops) {
    arm(ops);
    cpu.setCpsr(cpu.cpsr() & ~kThumbBit);
    cpu.setReg(15, kCode);
  }
  void startThumb(std::initializer_list<uint16_t> ops) {
    thumb(ops);
    cpu.setCpsr(cpu.cpsr() | kThumbBit);
    cpu.setReg(15, kCode);
  }
  void steps(unsigned n) {
    for (unsigned i = 0; i < n; ++i) cpu.step();
  }
  // Cycles taken by the next n instructions.
  uint64_t cyclesOf(unsigned n) {
    uint64_t before = cpu.cycles();
    steps(n);
    return cpu.cycles() - before;
  }
  uint32_t flags() const { return cpu.cpsr() & 0xF0000000; }
};

}  // namespace sim::cpu::test
