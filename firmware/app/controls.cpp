// Idle-time controls (interim stubs).
#include "firmware/app/controls.h"

namespace fw {

volatile int32_t bExit = 0;
uint8_t DACDirty = 0;

void doIdle() {}
void volumeUp() {}
void volumeDown() {}
uint32_t readBatt() { return 0; }

}  // namespace fw
