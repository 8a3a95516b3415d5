// One mixing pass over the ring: its room and threshold, the storing-channel
// rule and the fill value.
#pragma once

#include <cstdint>

namespace fw {

// Resets the ring to the fill value, the channels to silence and the stream
// windows to empty; returns 0.
int initMixer();
// Mixes one block into the ring, at most `framesToTick` frames (the frames up
// to the next tick); returns its frames, 0 while less than a quarter of the
// ring is free.
uint32_t mixPass(uint32_t framesToTick);

}  // namespace fw
