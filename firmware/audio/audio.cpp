// Audio clocks, DAC control port and output start/stop (interim stubs).
#include "firmware/audio/audio.h"

namespace fw {

uint16_t* volatile audioBuffer = nullptr;
constinit volatile uint16_t audioSize = 512;
volatile uint32_t iPlayPtr = 0;
uint32_t iMixPtr = 0;
constinit uint8_t masterVolume = 25;
uint8_t filterFlags = 0;
uint32_t iPlayFrequency = 0;

void audioInit() {}
void wait() {}
void audioFrequency(uint32_t frequency) { iPlayFrequency = frequency; }
void audioStart() {}
void audioStop() {}
void audioPause() {}
void DACControl(uint16_t) {}

}  // namespace fw
