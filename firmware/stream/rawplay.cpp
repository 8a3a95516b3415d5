// The RAW player (interim stub).
#include "firmware/stream/rawplay.h"

namespace fw {

void playRAW(const char*) {}

}  // namespace fw
