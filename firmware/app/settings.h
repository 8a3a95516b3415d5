// The listener's settings a card carries: PLAYER.CFG in its root.
#pragma once

namespace fw {

// Sets the full mix and the tracker effects to what the mounted card's
// PLAYER.CFG asks for (lines mix=full, effects=tracker), both off without it;
// names each other line on the console once and ignores it.
void readSettings();

}  // namespace fw
