// The SSP byte exchange and the SD command frame, shared by the card kit and
// the player's own block-streaming layer; and the card bring-up and polled
// sector read the FAT layer reads through.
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
// True when the last command got no answer at all: the card is gone.
bool sdCardLost();
// Clocks out the rest of a block the card may still be sending, so that the
// next command's R1 is read in step. Called after every failed read.
void sdResync();
// Wakes the card as the bring-up does, after about a second of idle clocks,
// and asks it for the idle state; prints nothing. True when a card answers.
bool sdCardPresent();

enum class SdResult : int8_t {
  Ok,
  NoCard,      // no idle answer to GO_IDLE_STATE, or an unusable voltage echo
  NotReady,    // the ready loop ran out of polls
  BadRegister, // CSD or block length not accepted
  ReadFailed,  // no R1 0x00, or no start token in time
};

// Wakes the card, brings it to the transfer state and leaves the SSP at
// PCLK/4 with the card's chip select under the SSP. Prints the bring-up
// lines. On Ok, *sectors holds the card's size in 512-byte sectors.
SdResult sdInit(uint32_t* sectors);
// Polled read of one 512-byte card sector; the only way the FAT layer
// reaches the card. Returns 0 or -1.
int sdReadSector(uint32_t sector, uint8_t* buffer);
// Polled read of bytes `from` .. `from + count - 1` of one card sector into
// `buffer` (the rest of the block is clocked past); how file data reach the
// caller without moving the FAT layer's window. Returns 0 or -1.
int sdReadPart(uint32_t sector, uint32_t from, uint32_t count, uint8_t* buffer);

}  // namespace fw
