// Sample interrupt handlers, host form (interim stubs).
#include "firmware/audio/audio.h"

namespace fw {

void DAC_ISR() {}
void DAC_Silent_ISR() {}

}  // namespace fw
