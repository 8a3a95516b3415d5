// SD card bring-up in SPI mode and the polled sector read.
#include "firmware/chip/lpc2103.h"
#include "firmware/console/debug.h"
#include "firmware/storage/disk.h"
#include "firmware/storage/mmc.h"
#include "firmware/storage/sdproto.h"
#include "firmware/storage/sdspi.h"
#include "firmware/storage/ssp.h"

namespace fw {
namespace {

constexpr unsigned CSD_BYTES = 16;
constexpr unsigned OCR_BYTES = 4;

// Non-zero once the card has reported CCS: sectors, not bytes, on the wire.
constinit uint8_t blockAddressed = 0;

// Card generations as the bring-up learns them.
enum class CardKind : uint8_t { V1OrMmc, V2 };

// False once a command found no card: nothing answered within NCR.
constinit uint8_t cardAnswered = 0;

// The part read diskBeginPart started: where its bytes go, and how long its
// token has been looked for.
struct BegunPart {
  uint8_t* buffer;
  uint32_t polls;
  uint16_t from;
  uint16_t count;
  int8_t result;  // 1 while the token is awaited, then 0 or -1
};
constinit BegunPart begun = {nullptr, 0, 0, 0, 0};

// One command and its R1, noting whether the card answered. Inlined into the
// polled read, which lies on the System stack's deepest path.
[[gnu::always_inline]] inline uint8_t issue(uint8_t index, uint32_t argument, uint8_t crc) {
  sdSendCommand(index, argument, crc);
  const uint8_t r1 = sdResponse();
  cardAnswered = r1 != sd::FILL;
  return r1;
}

// Reads the 4 bytes that follow R1 in an R3 or R7 answer, MSB first.
uint32_t readWord() {
  uint32_t value = 0;
  for (unsigned i = 0; i < OCR_BYTES; ++i) value = (value << 8) | SPIWrite(sd::FILL);
  return value;
}

// Waits up to `polls` bytes for the start token; true when it came.
bool waitToken(uint32_t polls) {
  for (uint32_t i = 0; i < polls; ++i) {
    uint8_t b = SPIWrite(sd::FILL);
    if (b == sd::TOKEN_SINGLE) return true;
    if (b != sd::FILL) return false;
  }
  return false;
}

// GO_IDLE_STATE until the card answers idle; false if it never does.
bool goIdle() {
  for (unsigned i = 0; i < sd::IDLE_TRIES; ++i) {
    if (sdCommand(sd::CMD_GO_IDLE_STATE, 0, sd::CRC_GO_IDLE) == sd::R1_IDLE) return true;
  }
  return false;
}

// SEND_IF_COND: a version 2 card echoes the pattern, an older one calls the
// command illegal. Returns false for a card that answers neither way.
bool checkInterface(CardKind* kind) {
  uint8_t r1 = sdCommand(sd::CMD_SEND_IF_COND, sd::IF_COND_ARG, sd::CRC_IF_COND);
  if (r1 & sd::R1_ILLEGAL_COMMAND) {
    *kind = CardKind::V1OrMmc;
    return true;
  }
  if (r1 != sd::R1_IDLE) return false;
  uint32_t echo = readWord();
  *kind = CardKind::V2;
  return (echo & 0xFFF) == ((uint32_t{sd::IF_COND_VOLTAGE} << 8) | sd::IF_COND_PATTERN);
}

// One poll of the ready loop: ACMD41, or CMD1 once the card has refused it.
uint8_t pollReady(CardKind kind, bool* useMmcOpCond) {
  if (!*useMmcOpCond) {
    uint8_t r1 = sdCommand(sd::CMD_APP_CMD, 0, sd::CRC_APP_CMD);
    if (!(r1 & sd::R1_ILLEGAL_COMMAND)) {
      bool hcs = kind == CardKind::V2;
      r1 = sdCommand(sd::ACMD_SD_SEND_OP_COND, hcs ? sd::OP_COND_HCS : 0,
                   hcs ? sd::CRC_OP_COND_HCS : sd::CRC_OP_COND);
      if (!(r1 & sd::R1_ILLEGAL_COMMAND)) return r1;
    }
    *useMmcOpCond = true;
  }
  return sdCommand(sd::CMD_SEND_OP_COND, 0, sd::CRC_MMC_OP_COND);
}

// The ready loop within READY_POLLS; true once the card has left idle.
bool waitReady(CardKind kind) {
  bool useMmcOpCond = false;
  for (unsigned i = 0; i < sd::READY_POLLS; ++i) {
    uint8_t r1 = pollReady(kind, &useMmcOpCond);
    if (r1 == sd::R1_READY) return true;
    if (r1 == sd::R1_IDLE) lpc2000_debug_printf("Card is initialising.\n");
  }
  return false;
}

// Card size in 512-byte sectors from the CSD (layout 2 only on version 2 cards).
uint32_t csdSectors(const uint8_t* csd, CardKind kind) {
  if (kind == CardKind::V2 && (csd[0] >> 6) == 1) {
    uint32_t cSize = (uint32_t{csd[7] & 0x3Fu} << 16) | (uint32_t{csd[8]} << 8) | csd[9];
    return (cSize + 1) << 10;
  }
  uint32_t readBlLen = csd[5] & 0x0Fu;
  uint32_t cSize = (uint32_t{csd[6] & 0x03u} << 10) | (uint32_t{csd[7]} << 2) | (csd[8] >> 6);
  uint32_t mult = ((csd[9] & 0x03u) << 1) | (csd[10] >> 7);
  uint32_t shift = mult + 2 + readBlLen;
  // READ_BL_LEN is 9..11; anything else is a damaged register.
  if (readBlLen < 9 || readBlLen > 11) return 0;
  return (cSize + 1) << (shift - 9);
}

// SEND_CSD: prints it and the size line; false without a readable register.
bool readCsd(CardKind kind, uint32_t* sectors) {
  uint8_t csd[CSD_BYTES];
  if (sdCommand(sd::CMD_SEND_CSD, 0, sd::CRC_SEND_CSD) != sd::R1_READY) return false;
  if (!waitToken(sd::CSD_TOKEN_POLLS)) return false;
  for (unsigned i = 0; i < CSD_BYTES; ++i) csd[i] = SPIWrite(sd::FILL);
  for (unsigned i = 0; i < sd::CRC_BYTES; ++i) SPIWrite(sd::FILL);
  lpc2000_debug_printf("CSD:");
  for (unsigned i = 0; i < CSD_BYTES; ++i) lpc2000_debug_printf(" %02x", csd[i]);
  lpc2000_debug_printf("\n");
  *sectors = csdSectors(csd, kind);
  // Cards of 4 GiB and more do not fit the line's 32-bit byte count.
  uint32_t bytes = *sectors >= (1u << 23) ? 0xFFFFFFFFu : *sectors << 9;
  lpc2000_debug_printf("Drive Size is %lu Bytes (%lu Sectors)\n",
                       static_cast<unsigned long>(bytes), static_cast<unsigned long>(*sectors));
  return *sectors != 0;
}

// The slow clock with the chip select high for `bytes`, then GO_IDLE_STATE;
// true when the card answers idle.
bool wakeUp(unsigned bytes) {
  sspWakeUpSetup();
  for (unsigned i = 0; i < bytes; ++i) SPIWrite(sd::FILL);
  sspSelectCard();
  return goIdle();
}

// Wake-up clocks, GO_IDLE_STATE, SEND_IF_COND, the ready loop and READ_OCR.
int identify(CardKind* kind) {
  if (!wakeUp(sd::WAKE_BYTES) || !checkInterface(kind)) {
    lpc2000_debug_printf("Card failed to init, breaking up...\n");
    return DISK_NO_CARD;
  }
  if (!waitReady(*kind)) {
    lpc2000_debug_printf("Card didn't return the ready state, breaking up...\n");
    return DISK_NOT_READY;
  }
  uint8_t r1 = sdCommand(sd::CMD_READ_OCR, 0, sd::CRC_READ_OCR);
  uint32_t ocr = readWord();
  blockAddressed = *kind == CardKind::V2 && r1 == sd::R1_READY && (ocr & sd::OCR_CCS);
  return DISK_OK;
}

// READ_SINGLE_BLOCK up to its R1; false without R1 0x00, with the card back
// in step. A read that got no R1 at all is tried once more before the card
// counts as lost: a contact that bounces once is not a card taken out. A
// card that answered, however badly, is not asked again.
bool commandBlock(uint32_t sector) {
  const uint32_t argument = sdBlockArgument(sector);
  for (bool again = true;; again = false) {
    const uint8_t r1 = issue(sd::CMD_READ_SINGLE_BLOCK, argument, sd::CRC_UNCHECKED);
    if (r1 == sd::R1_READY) return true;
    sdResync();
    if (r1 != sd::FILL || !again) return false;
  }
}

// The command and the start token; false without either, with the card back
// in step.
[[gnu::always_inline]] inline bool startBlock(uint32_t sector) {
  if (!commandBlock(sector)) return false;
  if (waitToken(sd::TOKEN_POLLS)) return true;
  sdResync();
  return false;
}

}  // namespace

uint8_t sdCommand(uint8_t index, uint32_t argument, uint8_t crc) {
  return issue(index, argument, crc);
}

bool diskLost() { return !cardAnswered; }

void sdResync() {
  for (unsigned i = 0; i < sd::RESYNC_BYTES; ++i) SPIWrite(sd::FILL);
}

bool diskPresent() { return wakeUp(sd::PROBE_WAKE_BYTES); }

uint8_t sdResponse() {
  for (unsigned i = 0; i < sd::RESPONSE_POLLS; ++i) {
    uint8_t b = SPIWrite(sd::FILL);
    if (b != sd::FILL) return b;
  }
  return sd::FILL;
}

uint32_t sdBlockArgument(uint32_t sector) { return blockAddressed ? sector : sector << 9; }

int diskInit(uint32_t* sectors) {
  lpc2000_debug_printf("spiInit for SSP/SPI1\n");
  // Slot 5 ranks below the sample interrupt's slot 3: when both are pending,
  // the frame goes first.
  chip::setVector(chip::VICVectAddr5, SD_ReadBlock_ISR);
  chip::write(chip::VICVectCntl5, chip::VICVECTCNTL_ENABLE | chip::VIC_SRC_SSP);
  blockAddressed = 0;
  CardKind kind = CardKind::V1OrMmc;
  const int result = identify(&kind);
  if (result != DISK_OK) return result;
  if (!readCsd(kind, sectors) ||
      sdCommand(sd::CMD_SET_BLOCKLEN, sd::BLOCK_SIZE, sd::CRC_BLOCKLEN_512) != sd::R1_READY) {
    lpc2000_debug_printf("Card failed to init, breaking up...\n");
    return DISK_BAD_REGISTER;
  }
  sspFastClock();
  lpc2000_debug_printf("Init done...\n");
  return DISK_OK;
}

int diskRead(uint32_t sector, uint8_t* buffer) {
  return startBlock(sector) && sspReceiveBlock(buffer, 0, sd::BLOCK_SIZE) ? DISK_OK : DISK_FAILED;
}

int diskReadPart(uint32_t sector, uint32_t from, uint32_t count, uint8_t* buffer) {
  if (from >= sd::BLOCK_SIZE || count > sd::BLOCK_SIZE - from) return DISK_FAILED;
  return startBlock(sector) && sspReceiveBlock(buffer, from, count) ? DISK_OK : DISK_FAILED;
}

int diskBeginPart(uint32_t sector, uint32_t from, uint32_t count, uint8_t* buffer) {
  if (from >= sd::BLOCK_SIZE || count > sd::BLOCK_SIZE - from || !commandBlock(sector)) return DISK_FAILED;
  begun = {buffer, 0, static_cast<uint16_t>(from), static_cast<uint16_t>(count), 1};
  return DISK_OK;
}

bool sdPartAwaited() { return begun.result == 1; }

// The bound counts polls, as the polled read's wait does: polls spread out
// between other work take longer than TOKEN_POLLS bytes back to back.
int diskPollPart(bool wait) {
  if (begun.result <= 0) return begun.result;
  uint32_t polls = begun.polls;
  uint8_t b = sd::FILL;
  do {
    b = SPIWrite(sd::FILL);
  } while (b == sd::FILL && ++polls < sd::TOKEN_POLLS && wait);
  begun.polls = polls;
  if (b == sd::FILL && polls < sd::TOKEN_POLLS) return 1;
  if (b != sd::TOKEN_SINGLE) {
    sdResync();
    begun.result = DISK_FAILED;
  } else {
    begun.result = sspReceiveBlock(begun.buffer, begun.from, begun.count) ? DISK_OK : DISK_FAILED;
  }
  return begun.result;
}

}  // namespace fw
