#include "sim/cpu/flat_core.h"

template class sim::cpu::Core<sim::cpu::FlatBus>;
