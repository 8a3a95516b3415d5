// The MOD player: loads a four-channel module and plays it once.
#pragma once

namespace fw {

void playMOD(const char* path);

}  // namespace fw
