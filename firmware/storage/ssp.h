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
// Clocks a data block and its CRC as fill bytes with up to a FIFO's worth in
// flight and keeps the `keep` bytes from block byte `from` on in
// `destination`; false if the port stops clocking.
bool sspReceiveBlock(uint8_t* destination, uint32_t from, uint32_t keep);

}  // namespace fw
