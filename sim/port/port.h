// The host port of firmware/chip: every register access of the firmware
// built for the host goes to one sim::System's chip models.
//
// Time: each read or write advances the simulated clock by kAccessCycles
// (the access and the code around it), relax() by kRelaxCycles; events
// due by then run first, then the access is made on the models. After it,
// if the VIC asserts IRQ and no handler is running, the interrupt is taken
// as the IRQ vector takes it: VICVectAddr is read (which marks it in
// service) and the handler whose token it returns is called. Handlers are
// never nested; one interrupt is taken per access.
//
// Vectors: setVector stores the handler in a table and writes its token
// (kTokenBase + 4 x index) into the VIC register, so the VIC's own priority
// logic chooses among them.
#pragma once

#include <cstdint>

#include "sim/board/system.h"

namespace sim::port {

inline constexpr Cycle kAccessCycles = 8;
inline constexpr Cycle kRelaxCycles = 32;
inline constexpr uint32_t kTokenBase = 0x7E000000;
inline constexpr uint32_t kHeapBus = 0x40000C00;
inline constexpr uint32_t kHeapSize = 5120;

// Rebuilds the board with `options`: registers, time, vectors and counters
// start from reset.
void reset(const System::Options& options = {});
// The board, built with default options on first use.
System& system();
// The current simulated cycle.
Cycle now();
// Lets `cycles` pass as if the firmware ran code that touches no register,
// taking a pending interrupt at the end.
void advance(Cycle cycles);

// Counters for tests: interrupts taken, interrupts whose vector held no
// registered handler, and accesses to addresses nothing decodes.
uint64_t interruptsTaken();
uint64_t strayInterrupts();
uint64_t unmappedAccesses();

}  // namespace sim::port
