// The LPC2103's ARM7TDMI-S: the core on the chip's bus. Its members are
// compiled once, in core.cpp, not again in every file that runs the core.
#pragma once

#include "sim/chip/lpc2103.h"
#include "sim/cpu/core.h"

extern template class sim::cpu::Core<sim::Lpc2103>;
