// An SD memory card in SPI mode, backed by an image file read in place.
//
// Contract:
// - Storage: the image is read with pread, block by block, when a block is
//   sent; nothing is loaded up front, so a sparse 8 GB image costs nothing.
//   Bytes past the end of the file read as 0. The card is read-only.
// - Capacity: standard capacity (SDSC: byte addresses, CSD version 1, up to
//   2 GB) or high capacity (SDHC: block addresses, CSD version 2, OCR CCS
//   set; smaller images than the SD specification's 4 GB are accepted for
//   tests). The card holds the whole image, never less: its capacity is
//   cardCapacity's, the image's size where the CSD's steps allow, else the
//   next step up (an image of at least one block).
// - Power-up: the card starts in SD mode and needs 74 clocks before it
//   listens. CMD0 with the chip select low and a good CRC moves it into SPI
//   mode and the idle state; anything else before that gets no answer.
// - States (the SD specification's names): idle until initialisation
//   completes; an ACMD41 (or CMD1) that finds the busy period over moves the
//   card through ready, identification and standby straight to transfer
//   (SPI mode has no CMD2/CMD3/CMD7); CMD9 and CMD17 pass through
//   sending-data while their data block goes out, then back to transfer.
//   An ejected card is inactive until its fault's `until` (for good
//   without one); then it is put back as a fresh card at power-up. Ejection
//   by time follows the clock, not the traffic: each access compares the
//   time-only ejections' windows with the time of the last one, so a card
//   taken out and put back while nothing was clocked is a fresh card too.
// - Framing: a command is six bytes whose first has bits 7..6 = 01; the card
//   answers after `responseDelay` bytes of 0xFF (NCR, 1..8), most
//   significant byte first: R1; R3 (CMD58) and R7 (CMD8) add four bytes.
//   While a response or a data block is going out, incoming bytes are
//   ignored. The chip select going high between bytes does not reset the
//   card: it only stops it seeing the clock.
// - CRC: CRC7 is checked on CMD0 and CMD8 (and on every command after
//   CMD59 with bit 0 set); a bad one gets R1 with the CRC error bit (0x08,
//   plus idle). Data blocks carry a correct CRC16.
// - Commands: CMD0, CMD8 (R7: voltage 2.7-3.6 V accepted, check pattern
//   echoed; a version-1 card answers illegal command), CMD55 + ACMD41 (HCS
//   bit 30; a high-capacity card stays busy for good without HCS or without
//   a CMD8 first), CMD1 (like ACMD41), CMD58 (R3: OCR with the power-up
//   status bit 31 once ready and CCS bit 30 for SDHC), CMD9 (CSD as a data
//   block), CMD16 (SDSC: block length 1..512, else parameter error; SDHC:
//   accepted, length stays 512), CMD17 (one block; an address past the
//   capacity is a parameter error 0x40, an SDSC read that crosses a 512-byte
//   boundary an address error 0x20), CMD59. Anything else: R1 0x04 illegal
//   command (with the idle bit while idle); in idle only CMD0, CMD1, CMD8,
//   CMD55, ACMD41, CMD58 and CMD59 are legal.
// - Busy period: ACMD41/CMD1 answer 0x01 (idle) until both `busyPolls`
//   of them have been answered so and `busyMicros` have passed since the
//   first.
// - Read latency: after R1 the card sends 0xFF until at least `latencyBytes`
//   bytes and `latencyMicros` have passed, then the token 0xFE, the data
//   (512 bytes for CMD17 at block length 512; 16 for CMD9) and two CRC bytes.
// - Faults (see Fault): no response, an R1 error, no data token, a wrong
//   token, ejection; chosen by command, sector (CMD17's block) and a time
//   window, for a number of times or for good.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/card_capacity.h"
#include "sim/chip/scheduler.h"

namespace sim {


enum class CardState { Inactive, Idle, Ready, Identification, Standby, Transfer, SendingData };

struct CardFault {
  enum class Kind { NoResponse, R1Error, NoToken, WrongToken, Ejected };
  Kind kind = Kind::NoResponse;
  int command = -1;        // command index (ACMDs as 100 + index); -1: any
  int64_t sector = -1;     // CMD17's block number; -1: any
  Cycle from = 0;          // active from this cycle...
  Cycle until = kNever;    // ...until this one
  uint32_t times = 0;      // fires this many times; 0: every time
  uint8_t value = 0;       // R1Error: R1 bits (0 means 0x04); WrongToken: the token (0 means 0xFC)
};

class SdCard {
 public:
  struct Options {
    CardType type = CardType::Sdsc;
    bool version2 = true;          // answers CMD8 (a version-1 SDSC card does not)
    unsigned responseDelay = 2;    // NCR in bytes, 1..8
    unsigned busyPolls = 2;        // ACMD41 answers "idle" at least this often
    double busyMicros = 20000;     // ... and for this long after the first
    unsigned latencyBytes = 8;     // bytes of 0xFF before a data token, at least
    double latencyMicros = 100;    // ... and this long
  };
  struct CommandRecord {
    uint8_t index;  // 0..63, 100 + index for an ACMD
    uint32_t arg;
    uint8_t r1;     // 0xFF: no response
    Cycle when;
  };
  static constexpr unsigned kKeep = 8;  // first and last commands kept
  // Single-block reads from the command to the last data byte on the wire.
  struct BlockTimes {
    uint64_t blocks = 0;
    double worstMicros = 0, totalMicros = 0;
  };

  SdCard() = default;
  ~SdCard();
  SdCard(const SdCard&) = delete;
  SdCard& operator=(const SdCard&) = delete;

  // Opens the image; false with a message on failure (no file, too large for
  // the type, smaller than one block).
  bool open(const std::string& path, const Options& options, std::string& error);
  // Cycles per microsecond for the time-based options (default: the player's
  // 67.7376 MHz); a callback can follow a changing CPU clock.
  void setClock(double (*secondsAt)(void* ctx, Cycle when), void* ctx) { secondsAt_ = secondsAt; clockCtx_ = ctx; }
  void addFault(const CardFault& fault);

  // One byte exchanged with the chip select low: returns what the card drives.
  uint8_t exchange(uint8_t mosi, Cycle now);
  // `count` bits MSB first (any length; bytes are assembled across calls).
  uint16_t exchangeBits(uint16_t mosi, unsigned count, Cycle now);
  // Clocks seen with the chip select high.
  void idleClocks(unsigned count, Cycle now);
  // Bytes' worth of clocks seen with the chip select high while the card
  // was still answering a command (a response, a block's token or its data):
  // the SD specification keeps the select low for the whole transaction, so
  // a real card need not resume after such a break.
  uint64_t selectBreaks() const { return selectBreaks_; }

  CardState state() const { return state_; }
  uint64_t capacityBytes() const { return capacity_; }
  const std::array<uint8_t, 16>& csd() const { return csd_; }
  uint64_t commandCount(unsigned index) const { return index < counts_.size() ? counts_[index] : 0; }
  const std::vector<CommandRecord>& firstCommands() const { return first_; }
  std::vector<CommandRecord> lastCommands() const;
  const BlockTimes& blockTimes() const { return blockTimes_; }

 private:
  struct ActiveFault { CardFault fault; uint32_t fired; };
  double micros(Cycle when) const;
  void checkEject(Cycle now);
  void command(Cycle now);
  void respond(const uint8_t* bytes, unsigned n);
  void startData(const uint8_t* data, unsigned n, Cycle now, uint8_t token);
  uint8_t nextOut(Cycle now);
  void consume(uint8_t in, Cycle now);
  bool sending() const { return delay_ || respPos_ < respLen_ || dataPending_; }
  void eject(Cycle backAt);
  void insert();
  uint8_t r1(uint8_t bits) const;
  const CardFault* fault(CardFault::Kind kind, int cmd, int64_t sector, Cycle now);
  void record(uint8_t index, uint32_t arg, uint8_t r1, Cycle now);
  void opCond(uint32_t arg, Cycle now);
  void readBlock(uint32_t arg, Cycle now);
  bool buildCsd(std::string& error);

  int fd_ = -1;
  Options opt_;
  uint64_t fileSize_ = 0, capacity_ = 0;
  std::array<uint8_t, 16> csd_{};
  double (*secondsAt_)(void*, Cycle) = nullptr;
  void* clockCtx_ = nullptr;

  CardState state_ = CardState::Idle;
  bool spiMode_ = false, ejected_ = false, appCmd_ = false, crcOn_ = false, cmd8Seen_ = false;
  uint64_t clocks_ = 0;
  unsigned blockLen_ = 512;
  unsigned polls_ = 0;
  Cycle firstPoll_ = kNever;

  uint8_t cmd_[6] = {};
  unsigned cmdLen_ = 0;
  // Output queue: `delay_` bytes of 0xFF, then resp_, then (after latency) data.
  unsigned delay_ = 0;
  uint8_t resp_[8] = {};
  unsigned respLen_ = 0, respPos_ = 0;
  uint64_t selectBreaks_ = 0;
  std::vector<uint8_t> data_;  // token, payload, CRC
  size_t dataPos_ = 0;
  bool dataPending_ = false;
  unsigned waitBytes_ = 0;
  double readyMicros_ = 0;
  uint64_t cmdClocks_ = 0;
  uint8_t bitIn_ = 0, bitOut_ = 0xFF;
  unsigned bitPos_ = 0;

  std::vector<ActiveFault> faults_;
  // Time-only ejections' windows [from, until); when the card last saw an access.
  std::vector<std::pair<Cycle, Cycle>> ejectWindows_;
  Cycle backAt_ = kNever, seen_ = 0;
  std::vector<uint64_t> counts_ = std::vector<uint64_t>(164, 0);
  std::vector<CommandRecord> first_;
  std::array<CommandRecord, kKeep> last_{};
  uint64_t recorded_ = 0;
  double blockStart_ = -1;  // microseconds; < 0: no block read in progress
  BlockTimes blockTimes_;
};

}  // namespace sim
