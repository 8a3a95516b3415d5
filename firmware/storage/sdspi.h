// The SSP byte exchange and the SD command frame, shared by the card kit and
// the player's own block-streaming layer.
#pragma once

#include <cstdint>

namespace fw {

// Exchanges one byte on the SSP; returns the byte received.
uint8_t SPIWrite(uint8_t out);
// Sends one command frame: 0xFF, 0x40|index, the argument MSB first, crc, 0xFF.
void sdSendCommand(uint8_t index, uint32_t argument, uint8_t crc);
// The READ_SINGLE_BLOCK argument for a card sector: its byte address on a
// standard-capacity card, the sector itself on a high-capacity card.
uint32_t sdBlockArgument(uint32_t sector);

}  // namespace fw
