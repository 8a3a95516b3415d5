// The RAW player's card block reads: polled, or in the background with the
// SSP interrupt moving the data.
#include "firmware/storage/mmc.h"

#include "firmware/chip/lpc2103.h"
#include "firmware/console/debug.h"
#include "firmware/storage/disk.h"
#include "firmware/storage/efs.h"
#include "firmware/storage/sdproto.h"
#include "firmware/storage/sdspi.h"

namespace fw {

constinit uint8_t* volatile pSDReadPtr = nullptr;
constinit volatile int32_t iSD_ReadBytes = 0;
constinit volatile int32_t iSD_FeedBytes = 0;

namespace {

constexpr int32_t BLOCK_WIRE_BYTES = 514;  // 512 data and the 2-byte CRC
constexpr int32_t PRIMED_BYTES = 8;        // the transmit FIFO's depth
constexpr uint8_t BLOCK_IRQ_ARMED = chip::SSP_RTIM | chip::SSP_RXIM;
// A block in flight ends within 514 byte times plus the sample interrupt's
// delays; this bound only matters when the SSP never clocks at all.
constexpr uint32_t BLOCK_WAIT_POLLS = 1u << 20;
// The token is looked for a byte at a time, up to 65,536 polls of the eight
// bytes of a response wait: the count the failure line shows.
constexpr uint32_t TOKEN_BYTES = 1u << 19;
constexpr uint32_t BYTES_PER_POLL = 8;
constexpr uint16_t TOKEN_COUNTER_START = 0xFFFF;

// Fill bytes seen since the block's command while its token is awaited.
constinit uint32_t tokenBytes = 0;
constinit uint8_t awaitingToken = 0;

// The token counter of the failure line after `bytes` fill bytes.
uint16_t tokenCounter(uint32_t bytes) { return static_cast<uint16_t>(TOKEN_COUNTER_START - bytes / BYTES_PER_POLL); }

// A failed block: the card back in step and the report; `quiet` leaves out
// the cardresp line.
void blockFailed(uint8_t r1, uint16_t counter, uint8_t token, bool quiet) {
  sdResync();
  if (!quiet) lpc2000_debug_printf("cardresp: %X fb_timeout: %X ", r1, counter);
  sd_Resp8bError(token);
}

// Hands the block whose token has come to the SSP interrupt.
void startTransfer() {
  iSD_FeedBytes = BLOCK_WIRE_BYTES;
  // The FIFO is empty: every byte before the token was exchanged and read.
  for (int32_t i = 0; i < PRIMED_BYTES; ++i) chip::write(chip::SSPDR, sd::FILL);
  iSD_FeedBytes = iSD_FeedBytes - PRIMED_BYTES;
  chip::write(chip::SSPIMSC, BLOCK_IRQ_ARMED);
  chip::write(chip::VICIntEnable, 1u << chip::VIC_SRC_SSP);
}

// One byte's look for the background block's token: the transfer starts
// once it has come; a wrong token, or none within the bound, fails the block.
void lookForToken() {
  const uint8_t b = SPIWrite(sd::FILL);
  if (b == sd::FILL && ++tokenBytes < TOKEN_BYTES) return;
  awaitingToken = 0;
  if (b == sd::TOKEN_SINGLE) {
    startTransfer();
    return;
  }
  iSD_ReadBytes = -1;
  blockFailed(sd::R1_READY, tokenCounter(tokenBytes), b, false);
}

}  // namespace

uint8_t SD_ResponsePing8() { return sdResponse(); }

int SD_ReadBlock(uint32_t sector, uint8_t* destination, uint16_t count) {
  const uint8_t r1 = sdCommand(sd::CMD_READ_SINGLE_BLOCK, sdBlockArgument(sector), sd::CRC_UNCHECKED);
  // A refused or unanswered command brings no block: no token to wait for.
  uint32_t bytes = 0;
  uint8_t token = sd::FILL;
  if (r1 == sd::R1_READY) {
    do {
      token = SPIWrite(sd::FILL);
    } while (token == sd::FILL && ++bytes < TOKEN_BYTES);
  }
  if (r1 != sd::R1_READY || token != sd::TOKEN_SINGLE) {
    blockFailed(r1, tokenCounter(bytes), token, true);
    return DISK_FAILED;
  }
  for (unsigned i = 0; i < sd::BLOCK_SIZE; ++i) {
    uint8_t b = SPIWrite(sd::FILL);
    if (i < count) destination[i] = b;
  }
  for (unsigned i = 0; i < sd::CRC_BYTES; ++i) SPIWrite(sd::FILL);
  return DISK_OK;
}

int SD_BeginReadBlock(uint32_t sector, uint8_t* destination, uint16_t count) {
  uint32_t polls = 0;
  while (SD_BytesLeftToRead() > 0 || chip::read(chip::SSPIMSC) != 0) {
    if (++polls == BLOCK_WAIT_POLLS) return DISK_FAILED;
    chip::relax();
  }
  const uint8_t r1 = sdCommand(sd::CMD_READ_SINGLE_BLOCK, sdBlockArgument(sector), sd::CRC_UNCHECKED);
  // A refused or unanswered command brings no block: no token to wait for.
  if (r1 != sd::R1_READY) {
    blockFailed(r1, TOKEN_COUNTER_START, sd::FILL, false);
    return DISK_FAILED;
  }
  pSDReadPtr = destination;
  iSD_ReadBytes = count;
  tokenBytes = 0;
  awaitingToken = 1;
  return DISK_OK;
}

bool diskBusy() { return awaitingToken != 0 || chip::read(chip::SSPIMSC) != 0 || sdPartAwaited(); }

int32_t SD_BytesLeftToRead() {
  if (awaitingToken) lookForToken();
  return iSD_ReadBytes;
}

}  // namespace fw
