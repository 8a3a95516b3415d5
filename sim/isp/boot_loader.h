// The LPC2103's boot loader as a serial host sees it: auto-baud
// synchronisation, echo, and the ISP commands with their answers and return
// codes, over its own image of the chip's flash and RAM. Bytes go in,
// bytes come back; the caller owns the serial line and its timing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sim::isp {

// Return codes, sent as decimal ASCII before any data.
enum class Status : unsigned {
  Success = 0,
  InvalidCommand = 1,
  SrcAddrError = 2,
  DstAddrError = 3,
  SrcAddrNotMapped = 4,
  DstAddrNotMapped = 5,
  CountError = 6,
  InvalidSector = 7,
  SectorNotBlank = 8,
  SectorNotPrepared = 9,
  CompareError = 10,
  Busy = 11,
  ParamError = 12,
  AddrError = 13,
  AddrNotMapped = 14,
  CmdLocked = 15,
  InvalidCode = 16,
  InvalidBaudRate = 17,
  InvalidStopBit = 18,
  CodeReadProtectionEnabled = 19,
};

inline constexpr uint32_t kFlashSize = 32 * 1024;
inline constexpr uint32_t kSectorSize = 4 * 1024;
inline constexpr unsigned kSectors = kFlashSize / kSectorSize;
inline constexpr uint32_t kRamBase = 0x40000000;
inline constexpr uint32_t kRamSize = 8 * 1024;
inline constexpr uint32_t kPartId = 0x0004FF11;   // LPC2103
inline constexpr unsigned kBootCodeMajor = 2, kBootCodeMinor = 21;
inline constexpr uint32_t kUnlockCode = 23130;
// Data lines between two checksums.
inline constexpr unsigned kLinesPerBlock = 20;
// While the boot loader runs, the first 64 bytes read the boot block's
// vectors, not the user's.
inline constexpr uint32_t kRemappedBytes = 64;

class BootLoader {
 public:
  BootLoader();

  // Flash content before the session (erased flash reads 0xFF).
  void loadFlash(std::span<const uint8_t> image);

  // Takes bytes from the host and appends the boot loader's answer.
  void receive(std::string_view bytes, std::string& reply);

  // After an accepted Go command the boot loader has left; the rest is the
  // user's code.
  bool started() const { return started_; }
  uint32_t startAddress() const { return goAddress_; }
  bool startThumb() const { return goThumb_; }
  // Whether any sector was erased or written.
  bool flashChanged() const { return flashChanged_; }
  unsigned baudRate() const { return baud_; }
  bool synchronised() const { return state_ != State::WaitSync; }

  std::span<const uint8_t> flash() const { return flash_; }
  std::span<const uint8_t> ram() const { return ram_; }

 private:
  enum class State { WaitSync, SyncLine, FrequencyLine, Command, WriteData, WriteChecksum, ReadAck };
  static constexpr size_t kMaxLine = 128;

  void onByte(char c, std::string& reply);
  void onLine(std::string& reply);
  void command(const std::string& line, std::string& reply);
  void dataLine(const std::string& line, std::string& reply);
  void writeChecksum(const std::string& line, std::string& reply);
  void readAck(const std::string& line, std::string& reply);
  void sendReadBlock(std::string& reply);

  // Commands; each appends its whole answer.
  void unlock(const uint32_t* args, unsigned n, std::string& reply);
  void setBaud(const uint32_t* args, unsigned n, std::string& reply);
  void setEcho(const uint32_t* args, unsigned n, std::string& reply);
  void writeToRam(const uint32_t* args, unsigned n, std::string& reply);
  void readMemory(const uint32_t* args, unsigned n, std::string& reply);
  void prepare(const uint32_t* args, unsigned n, std::string& reply);
  void copyToFlash(const uint32_t* args, unsigned n, std::string& reply);
  void go(const std::string& line, std::string& reply);
  void erase(const uint32_t* args, unsigned n, std::string& reply);
  void blankCheck(const uint32_t* args, unsigned n, std::string& reply);
  void compare(const uint32_t* args, unsigned n, std::string& reply);

  // Whether [addr, addr+n) lies in RAM, or in flash or RAM.
  static bool inRam(uint32_t addr, uint32_t n);
  static bool readable(uint32_t addr, uint32_t n);
  // A byte as the boot loader reads it: flash with its vectors remapped, or RAM.
  uint8_t peek(uint32_t addr) const;

  State state_ = State::WaitSync;
  std::string line_;
  bool lineTooLong_ = false;
  bool echo_ = true;
  bool unlocked_ = false;
  bool started_ = false;
  bool flashChanged_ = false;
  unsigned baud_ = 0;
  uint32_t goAddress_ = 0;
  bool goThumb_ = false;
  uint8_t prepared_ = 0;  // one bit per sector

  // The data phase of W and R.
  uint32_t dataAddr_ = 0;       // next byte
  uint32_t dataLeft_ = 0;       // bytes still to move
  uint32_t blockAddr_ = 0;      // where the current block started
  uint32_t blockLeft_ = 0;      // dataLeft_ at the start of the block
  unsigned blockLines_ = 0;
  uint32_t blockSum_ = 0;

  std::array<uint8_t, kFlashSize> flash_;
  std::array<uint8_t, kRamSize> ram_{};
};

}  // namespace sim::isp
