// The stop request every player obeys: the application sets it, a player
// clears it when it starts and returns soon after it is set.
#pragma once

#include <cstdint>

namespace fw {

// Stop request for the file being played: set to 1 by the controls and by the
// sequencer at the end of a song; cleared by each player when it starts.
extern volatile int32_t bExit;

}  // namespace fw
