// Sample interrupt handlers, host form: the same steps as audioisr.S.
#include "firmware/audio/audio.h"
#include "firmware/chip/lpc2103.h"

namespace fw {

using namespace chip;

// Steps to the next frame, wrapping, and sends the even slot it was at.
void DAC_ISR() {
  uint32_t play = audioRing.iPlayPtr;
  const uint16_t sample = audioRing.audioBuffer[play];
  play += 2;
  if (play >= audioRing.audioSize) play = 0;
  audioRing.iPlayPtr = play;
  (void)read(S0SPSR);
  write(S0SPINT, 1);
  write(S0SPDR, sample);
  write(VICVectAddr, 0);
}

// Sends silence; the ring and its index are left alone.
void DAC_Silent_ISR() {
  (void)read(S0SPSR);
  write(S0SPINT, 1);
  write(S0SPDR, 0);
  write(VICVectAddr, 0);
}

}  // namespace fw
