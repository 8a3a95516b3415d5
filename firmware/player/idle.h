// What a player asks of the application while it plays. The application
// implements these, so that the players below it never include it.
#pragma once

#include <cstdint>

namespace fw {

// One poll of the idle-time controls (buttons, console keys, DAC refresh);
// the players' waiting loops call it.
void doIdle();
// One conversion of AD0.7: the 10-bit result in bits 15..6.
uint32_t readBatt();

}  // namespace fw
