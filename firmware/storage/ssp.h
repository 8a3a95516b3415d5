// The SSP as the card's port: pin functions and the two bit rates.
#pragma once

#include <cstdint>

namespace fw {

// Selects SCK1, MISO1, MOSI1, holds the card's chip select high as a GPIO
// output and runs the SSP as an 8-bit, mode 0 master at PCLK/8382.
void sspWakeUpSetup();
// Hands the card's chip select to the SSP.
void sspSelectCard();
// Switches the bit rate to PCLK/4 for data transfer.
void sspFastClock();
// Clocks `total` fill bytes with up to a FIFO's worth in flight and keeps the
// first `keep` received in `destination`; false if the port stops clocking.
bool sspReceive(uint8_t* destination, uint32_t keep, uint32_t total);

}  // namespace fw
