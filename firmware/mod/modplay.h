// The MOD player: loads a four-channel module and plays it once.
#pragma once

namespace fw {

// Plays the module file at path to its end or until a stop is requested.
void playMOD(const char* path);

}  // namespace fw
