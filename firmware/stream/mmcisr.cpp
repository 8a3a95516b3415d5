// SSP interrupt handler of a background block, host form; mmcisr.S is the
// target's IRQ-mode twin and follows it step for step.
#include "firmware/chip/lpc2103.h"
#include "firmware/stream/mmc.h"

namespace fw {

void SD_ReadBlock_ISR() {
  constexpr uint8_t RXRIS = 1u << 2;
  constexpr uint8_t TXRIS = 1u << 3;
  constexpr uint8_t FIFOS_MASK = chip::SSPSR_TFE | chip::SSPSR_RNE;
  constexpr uint16_t FILL = 0xFF;

  int32_t left = iSD_ReadBytes;
  if ((chip::read(chip::SSPRIS) & RXRIS) && left > 1) {
    uint8_t* p = pSDReadPtr;
    p[0] = static_cast<uint8_t>(chip::read(chip::SSPDR));
    p[1] = static_cast<uint8_t>(chip::read(chip::SSPDR));
    pSDReadPtr = p + 2;
    iSD_ReadBytes = left - 2;
  } else {
    uint8_t b = static_cast<uint8_t>(chip::read(chip::SSPDR));
    if (left > 0) {
      uint8_t* p = pSDReadPtr;
      *p = b;
      pSDReadPtr = p + 1;
      iSD_ReadBytes = left - 1;
    }
  }
  int32_t feed = iSD_FeedBytes;
  if ((chip::read(chip::SSPRIS) & TXRIS) && feed > 1) {
    chip::write(chip::SSPDR, FILL);
    chip::write(chip::SSPDR, FILL);
    iSD_FeedBytes = feed - 2;
  }
  if (iSD_ReadBytes == 0 && iSD_FeedBytes == 0 &&
      (chip::read(chip::SSPSR) & FIFOS_MASK) == chip::SSPSR_TFE) {
    chip::write(chip::SSPIMSC, 0);
  }
  chip::write(chip::VICVectAddr, 0);
}

}  // namespace fw
