// Idle-time controls: buttons, console keys and DAC refresh, polled by the
// players' waiting loops.
#pragma once

#include <cstdint>

namespace fw {

// Stop request for the file being played: set to 1 by the controls and by the
// sequencer at the end of a song; cleared by each player when it starts.
extern volatile int32_t bExit;
extern uint8_t DACDirty;

void doIdle();
void volumeUp();
void volumeDown();
// One conversion of AD0.7: the 10-bit result in bits 15..6.
uint32_t readBatt();

}  // namespace fw
