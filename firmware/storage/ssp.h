// The SSP as the card's port: pin functions and the two bit rates.
#pragma once

namespace fw {

// Selects SCK1, MISO1, MOSI1, holds the card's chip select high as a GPIO
// output and runs the SSP as an 8-bit, mode 0 master at PCLK/8382.
void sspWakeUpSetup();
// Hands the card's chip select to the SSP.
void sspSelectCard();
// Switches the bit rate to PCLK/4 for data transfer.
void sspFastClock();

}  // namespace fw
