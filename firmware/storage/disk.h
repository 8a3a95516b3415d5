// The card as a disk of 512-byte sectors: all the FAT layer and the RAW
// player know of it. The SD-over-SPI driver and its block interrupt behind it
// are storage's own; a host program plugs a card image in by defining the
// polled reads itself.
#pragma once

#include <cstdint>

namespace fw {

// Every operation of the disk that can fail returns 0 or one of these small
// negative codes, as the player's layers do (the questions below, lost,
// present, busy, answer true or false).
inline constexpr int DISK_OK = 0;
inline constexpr int DISK_FAILED = -1;        // a read refused, unanswered, or without its block
inline constexpr int DISK_NO_CARD = -2;       // no idle answer to GO_IDLE_STATE, or an unusable voltage echo
inline constexpr int DISK_NOT_READY = -3;     // the ready loop ran out of polls
inline constexpr int DISK_BAD_REGISTER = -4;  // CSD or block length not accepted

// Routes the block interrupt to its handler (enabled by the first background
// block), wakes the card, brings it to the transfer state and leaves its port
// at the fast bit rate. Prints the bring-up lines. On DISK_OK, *sectors holds
// the card's size in sectors.
int diskInit(uint32_t* sectors);
// True when the last command got no answer at all (for a polled read, nor
// did its second try): the card is gone.
bool diskLost();
// Wakes the card as diskInit does, after about a second of idle clocks, and
// asks it for the idle state; prints nothing. True when a card answers.
bool diskPresent();

// Polled read of one sector; the FAT layer's way to the card. Quiet on
// failure; a command that got no R1 is sent once more. Returns DISK_OK or
// DISK_FAILED.
int diskRead(uint32_t sector, uint8_t* buffer);
// Polled read of bytes `from` .. `from + count - 1` of one sector into
// `buffer` (the rest of the block is clocked past); how file data reach the
// caller without moving the FAT layer's window. Returns DISK_OK or DISK_FAILED.
int diskReadPart(uint32_t sector, uint32_t from, uint32_t count, uint8_t* buffer);
// diskReadPart in two steps, so that the card's latency passes while the
// caller works on: diskBeginPart sends the command (quiet, and sent once
// more when it got no R1, as diskReadPart; DISK_OK or DISK_FAILED) and
// diskPollPart exchanges one byte looking for the block's start token (with
// `wait`, as many as it takes) and, once the token has come, receives the
// block: 1 while the token is awaited, DISK_OK once the bytes are in the
// buffer, DISK_FAILED when the token did not come within the bound or a
// wrong one did. One such read at a time; no other read
// may run while its token is awaited.
int diskBeginPart(uint32_t sector, uint32_t from, uint32_t count, uint8_t* buffer);
int diskPollPart(bool wait);
// True while a block read holds the card: its command sent and its token
// awaited, or its bytes still arriving under the block interrupt. The card's
// select must stay low until it ends, so the SSP's other user (the DAC's
// control port) waits.
bool diskBusy();

// The RAW player's block reads: the first `count` bytes of a sector, polled
// or in the background under the block interrupt. A failure is reported on
// the console. Neither may run while a background block is in flight, except
// that SD_BeginReadBlock waits for it. Return DISK_OK or DISK_FAILED.
int SD_ReadBlock(uint32_t sector, uint8_t* destination, uint16_t count);
int SD_BeginReadBlock(uint32_t sector, uint8_t* destination, uint16_t count);
// Data bytes of the background block still to arrive; 0 once they are all in
// the destination (its CRC may still be on the way).
int32_t SD_BytesLeftToRead();

}  // namespace fw
