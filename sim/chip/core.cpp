#include "sim/chip/core.h"

template class sim::cpu::Core<sim::Lpc2103>;
