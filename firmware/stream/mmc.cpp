// The player's own card block reads: polled, or in the background with the
// SSP interrupt moving the data.
#include "firmware/stream/mmc.h"

#include "firmware/chip/lpc2103.h"
#include "firmware/console/debug.h"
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
constexpr uint16_t TOKEN_COUNTER_START = 0xFFFF;
constexpr uint8_t BLOCK_IRQ_ARMED = chip::SSP_RTIM | chip::SSP_RXIM;
// A block in flight ends within 514 byte times plus the sample interrupt's
// delays; this bound only matters when the SSP never clocks at all.
constexpr uint32_t BLOCK_WAIT_POLLS = 1u << 20;

// READ_SINGLE_BLOCK and the wait for the start token. Reports and returns
// false on any failure, with the card back in step; `quiet` leaves out the
// cardresp line.
bool blockCommand(uint32_t sector, bool quiet) {
  const uint8_t r1 = sdCommand(sd::CMD_READ_SINGLE_BLOCK, sdBlockArgument(sector),
                               sd::CRC_UNCHECKED);
  uint16_t counter = TOKEN_COUNTER_START;
  uint8_t token = sd::FILL;
  // A refused or unanswered command brings no block: no token to wait for.
  if (r1 == sd::R1_READY) {
    do {
      token = SD_ResponsePing8();
      if (token != sd::FILL) break;
      --counter;
    } while (counter != TOKEN_COUNTER_START);
  }
  if (r1 == sd::R1_READY && token == sd::TOKEN_SINGLE) return true;
  sdResync();
  if (!quiet) lpc2000_debug_printf("cardresp: %X fb_timeout: %X ", r1, counter);
  sd_Resp8bError(token);
  return false;
}

}  // namespace

uint8_t SD_ResponsePing8() { return sdResponse(); }

int SD_ReadBlock(uint32_t sector, uint8_t* destination, uint16_t count) {
  if (!blockCommand(sector, true)) return -1;
  for (unsigned i = 0; i < sd::BLOCK_SIZE; ++i) {
    uint8_t b = SPIWrite(sd::FILL);
    if (i < count) destination[i] = b;
  }
  for (unsigned i = 0; i < sd::CRC_BYTES; ++i) SPIWrite(sd::FILL);
  return 0;
}

int SD_BeginReadBlock(uint32_t sector, uint8_t* destination, uint16_t count) {
  uint32_t polls = 0;
  while (chip::read(chip::SSPIMSC) != 0) {
    if (++polls == BLOCK_WAIT_POLLS) return -1;
    chip::relax();
  }
  if (!blockCommand(sector, false)) return -1;
  pSDReadPtr = destination;
  iSD_ReadBytes = count;
  iSD_FeedBytes = BLOCK_WIRE_BYTES;
  // The FIFO is empty: every command byte was exchanged and its echo read.
  for (int32_t i = 0; i < PRIMED_BYTES; ++i) chip::write(chip::SSPDR, sd::FILL);
  iSD_FeedBytes = iSD_FeedBytes - PRIMED_BYTES;
  chip::write(chip::SSPIMSC, BLOCK_IRQ_ARMED);
  chip::write(chip::VICIntEnable, 1u << chip::VIC_SRC_SSP);
  return 0;
}

int32_t SD_BytesLeftToRead() { return iSD_ReadBytes; }

}  // namespace fw
