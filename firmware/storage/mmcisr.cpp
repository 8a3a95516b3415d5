// SSP interrupt handler of a background block, host form; mmcisr.S is the
// target's IRQ-mode twin and follows it step for step.
#include "firmware/chip/lpc2103.h"
#include "firmware/storage/mmc.h"
#include "firmware/storage/sdproto.h"

namespace fw {

void SD_ReadBlock_ISR() {
  constexpr uint8_t FIFOS_MASK = chip::SSPSR_TFE | chip::SSPSR_RNE;

  // Half full: take two bytes, as many as the feed below pushes, keeping
  // those still wanted. Past the requested count (the CRC, unrequested
  // data) they are dropped two at a time too, so the receive FIFO never
  // overruns, whatever the count.
  int32_t left = iSD_ReadBytes;
  uint8_t* p = pSDReadPtr;
  const unsigned take = (chip::read(chip::SSPRIS) & chip::SSP_RXRIS) ? 2 : 1;
  for (unsigned i = 0; i < take; ++i) {
    uint8_t b = static_cast<uint8_t>(chip::read(chip::SSPDR));
    if (left > 0) {
      *p++ = b;
      --left;
    }
  }
  pSDReadPtr = p;
  iSD_ReadBytes = left;
  int32_t feed = iSD_FeedBytes;
  if ((chip::read(chip::SSPRIS) & chip::SSP_TXRIS) && feed > 1) {
    chip::write(chip::SSPDR, sd::FILL);
    chip::write(chip::SSPDR, sd::FILL);
    iSD_FeedBytes = feed - 2;
  }
  if (iSD_ReadBytes == 0 && iSD_FeedBytes == 0 &&
      (chip::read(chip::SSPSR) & FIFOS_MASK) == chip::SSPSR_TFE) {
    chip::write(chip::SSPIMSC, 0);
  }
  chip::write(chip::VICVectAddr, 0);
}

}  // namespace fw
