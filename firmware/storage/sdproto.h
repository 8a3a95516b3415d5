// The SD card's SPI-mode protocol as the kit and the block layer use it:
// command indexes, the fixed CRC bytes, tokens, R1 bits and every bound.
#pragma once

#include <cstdint>

namespace fw::sd {

// Command indexes (SD Physical Layer, SPI mode).
inline constexpr uint8_t CMD_GO_IDLE_STATE = 0;
inline constexpr uint8_t CMD_SEND_OP_COND = 1;   // MMC and cards that refuse ACMD41
inline constexpr uint8_t CMD_SEND_IF_COND = 8;
inline constexpr uint8_t CMD_SEND_CSD = 9;
inline constexpr uint8_t CMD_SET_BLOCKLEN = 16;
inline constexpr uint8_t CMD_READ_SINGLE_BLOCK = 17;
inline constexpr uint8_t CMD_APP_CMD = 55;
inline constexpr uint8_t CMD_READ_OCR = 58;
inline constexpr uint8_t ACMD_SD_SEND_OP_COND = 41;

// Arguments.
inline constexpr uint32_t IF_COND_ARG = 0x1AA;  // 2.7-3.6 V, check pattern 0xAA
inline constexpr uint8_t IF_COND_PATTERN = 0xAA;
inline constexpr uint8_t IF_COND_VOLTAGE = 0x01;
inline constexpr uint32_t OP_COND_HCS = 1u << 30;
inline constexpr uint32_t OCR_CCS = 1u << 30;
inline constexpr uint32_t BLOCK_SIZE = 512;

// CRC7 plus end bit of each fixed frame. The card checks them on CMD0 and
// CMD8 even in SPI mode; the others are correct anyway so a logic analyser
// trace reads clean.
inline constexpr uint8_t CRC_GO_IDLE = 0x95;
inline constexpr uint8_t CRC_IF_COND = 0x87;
inline constexpr uint8_t CRC_APP_CMD = 0x65;
inline constexpr uint8_t CRC_OP_COND_HCS = 0x77;
inline constexpr uint8_t CRC_OP_COND = 0xE5;
inline constexpr uint8_t CRC_MMC_OP_COND = 0xF9;
inline constexpr uint8_t CRC_READ_OCR = 0xFD;
inline constexpr uint8_t CRC_SEND_CSD = 0xAF;
inline constexpr uint8_t CRC_BLOCKLEN_512 = 0x15;
inline constexpr uint8_t CRC_UNCHECKED = 0x95;  // the block layer's fixed byte

// Bytes on the wire.
inline constexpr uint8_t FILL = 0xFF;
inline constexpr uint8_t TOKEN_SINGLE = 0xFE;  // start of a data block
inline constexpr uint8_t CMD_START = 0x40;
inline constexpr unsigned CRC_BYTES = 2;

// R1 bits.
inline constexpr uint8_t R1_READY = 0x00;
inline constexpr uint8_t R1_IDLE = 0x01;
inline constexpr uint8_t R1_ILLEGAL_COMMAND = 0x04;

// Bounds. The card answers a command within 8 bytes (NCR).
inline constexpr unsigned RESPONSE_POLLS = 8;
// At least 74 clocks with chip select high before GO_IDLE_STATE.
inline constexpr unsigned WAKE_BYTES = 10;
inline constexpr unsigned IDLE_TRIES = 10;
// A poll of the ready loop is about 18 bytes at the 8 kHz wake-up clock,
// 18 ms; 100 of them are nearly twice the card's 1 s initialisation limit.
inline constexpr unsigned READY_POLLS = 100;
// The start token of a read comes within 100 ms; 2^18 bytes at PCLK/4 are
// about 124 ms. The CSD comes the same way but at the 8 kHz wake-up clock,
// about 1 ms a byte: 128 polls are about 127 ms.
inline constexpr uint32_t TOKEN_POLLS = 1u << 18;
inline constexpr uint32_t CSD_TOKEN_POLLS = 128;
// After a failed command or transfer the card may still be sending a block
// (a wrong token, or an R1 read out of step): the rest of it and its CRC,
// clocked out, leave it idle for the next command.
inline constexpr unsigned RESYNC_BYTES = BLOCK_SIZE + CRC_BYTES;
// A probe for a card clocks this many bytes with the chip select high at the
// wake-up clock (about 1 ms each) before GO_IDLE_STATE, which takes another
// 170 ms without a card: a lost card is looked for about once a second.
inline constexpr unsigned PROBE_WAKE_BYTES = 830;
// Status polls for one byte of the SSP: a byte at PCLK/8382 is 67,056 cycles
// and a poll at least one bus access; only a port that never clocks hits it.
inline constexpr uint32_t SSP_POLLS = 1u << 20;

}  // namespace fw::sd
