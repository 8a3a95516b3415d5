// The core on the flat bus of the tests and benchmarks, compiled once in
// flat_core.cpp rather than in each of them.
#pragma once

#include "sim/cpu/core.h"
#include "sim/cpu/flat_bus.h"

extern template class sim::cpu::Core<sim::cpu::FlatBus>;
