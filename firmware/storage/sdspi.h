// The SD driver's wire helpers: the SSP byte exchange and the command frame,
// shared by the bring-up, the polled reads and the background block transfer.
// Private to storage/: the rest of the firmware reaches the card through disk.h.
#pragma once

#include <cstdint>

namespace fw {

// Exchanges one byte on the SSP; returns the byte received (0xFF if the port
// never answers).
uint8_t SPIWrite(uint8_t out);
// Sends one command frame: 0xFF, 0x40|index, the argument MSB first, crc, 0xFF.
void sdSendCommand(uint8_t index, uint32_t argument, uint8_t crc);
// The READ_SINGLE_BLOCK argument for a card sector: its byte address on a
// standard-capacity card, the sector itself on a high-capacity card.
uint32_t sdBlockArgument(uint32_t sector);
// The first byte other than 0xFF among up to 8 exchanged, or 0xFF.
uint8_t sdResponse();
// One command frame and its R1 (0xFF: no answer); remembers whether the card
// answered.
uint8_t sdCommand(uint8_t index, uint32_t argument, uint8_t crc);
// Clocks out the rest of a block the card may still be sending, so that the
// next command's R1 is read in step. Called after every failed read.
void sdResync();
// True while a part read begun by diskBeginPart awaits its token.
bool sdPartAwaited();

}  // namespace fw
