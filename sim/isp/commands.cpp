// The ISP commands, one function each, with the checks the user manual
// lists for them.
#include <cstdlib>
#include <string>

#include "sim/isp/boot_loader.h"

namespace sim::isp {
namespace {

constexpr unsigned kMaxArgs = 4;
constexpr uint32_t kBaudRates[] = {9600, 19200, 38400, 57600, 115200, 230400};

void answer(std::string& reply, Status s) { reply += std::to_string(static_cast<unsigned>(s)) + "\r\n"; }
void value(std::string& reply, uint32_t v) { reply += std::to_string(v) + "\r\n"; }

// Splits "X a b c" into decimal arguments; false when one is not a number
// or there are too many.
bool parseArgs(const std::string& line, uint32_t* args, unsigned& n, bool lastIsMode) {
  n = 0;
  size_t i = 1;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) break;
    size_t end = line.find(' ', i);
    std::string word = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
    i = end == std::string::npos ? line.size() : end;
    if (n == kMaxArgs) return false;
    if (lastIsMode && n == 1) {
      if (word.size() != 1) return false;
      args[n++] = static_cast<unsigned char>(word[0]);
      continue;
    }
    char* stop = nullptr;
    unsigned long long v = std::strtoull(word.c_str(), &stop, 10);
    if (*stop != '\0' || word[0] == '-' || v > 0xFFFFFFFFull) return false;
    args[n++] = static_cast<uint32_t>(v);
  }
  return true;
}

bool validSectors(const uint32_t* args) { return args[0] < kSectors && args[1] < kSectors && args[0] <= args[1]; }

uint8_t sectorMask(uint32_t first, uint32_t last) {
  return static_cast<uint8_t>(((1u << (last + 1)) - 1) & ~((1u << first) - 1));
}

}  // namespace

void BootLoader::command(const std::string& line, std::string& reply) {
  uint32_t args[kMaxArgs] = {};
  unsigned n = 0;
  if (line.size() > 1 && line[1] != ' ') {
    answer(reply, Status::InvalidCommand);
    return;
  }
  char op = line[0];
  if (op == 'G') {
    go(line, reply);
    return;
  }
  if (!parseArgs(line, args, n, false)) {
    answer(reply, Status::ParamError);
    return;
  }
  switch (op) {
    case 'U': unlock(args, n, reply); return;
    case 'B': setBaud(args, n, reply); return;
    case 'A': setEcho(args, n, reply); return;
    case 'W': writeToRam(args, n, reply); return;
    case 'R': readMemory(args, n, reply); return;
    case 'P': prepare(args, n, reply); return;
    case 'C': copyToFlash(args, n, reply); return;
    case 'E': erase(args, n, reply); return;
    case 'I': blankCheck(args, n, reply); return;
    case 'M': compare(args, n, reply); return;
    case 'J':
      if (n != 0) return answer(reply, Status::ParamError);
      answer(reply, Status::Success);
      value(reply, kPartId);
      return;
    case 'K':
      if (n != 0) return answer(reply, Status::ParamError);
      answer(reply, Status::Success);
      value(reply, kBootCodeMajor);
      value(reply, kBootCodeMinor);
      return;
    default: answer(reply, Status::InvalidCommand); return;
  }
}

void BootLoader::unlock(const uint32_t* args, unsigned n, std::string& reply) {
  if (n != 1) return answer(reply, Status::ParamError);
  if (args[0] != kUnlockCode) return answer(reply, Status::InvalidCode);
  unlocked_ = true;
  answer(reply, Status::Success);
}

void BootLoader::setBaud(const uint32_t* args, unsigned n, std::string& reply) {
  if (n != 2) return answer(reply, Status::ParamError);
  bool known = false;
  for (uint32_t b : kBaudRates) known |= b == args[0];
  if (!known) return answer(reply, Status::InvalidBaudRate);
  if (args[1] != 1 && args[1] != 2) return answer(reply, Status::InvalidStopBit);
  // The answer still goes out at the old rate.
  answer(reply, Status::Success);
  baud_ = args[0];
}

void BootLoader::setEcho(const uint32_t* args, unsigned n, std::string& reply) {
  if (n != 1 || args[0] > 1) return answer(reply, Status::ParamError);
  echo_ = args[0] == 1;
  answer(reply, Status::Success);
}

void BootLoader::writeToRam(const uint32_t* args, unsigned n, std::string& reply) {
  if (n != 2) return answer(reply, Status::ParamError);
  if (args[0] % 4 != 0) return answer(reply, Status::AddrError);
  if (args[1] % 4 != 0) return answer(reply, Status::CountError);
  if (!inRam(args[0], args[1])) return answer(reply, Status::AddrNotMapped);
  answer(reply, Status::Success);
  if (args[1] == 0) return;
  dataAddr_ = blockAddr_ = args[0];
  dataLeft_ = blockLeft_ = args[1];
  blockLines_ = 0;
  blockSum_ = 0;
  state_ = State::WriteData;
}

void BootLoader::readMemory(const uint32_t* args, unsigned n, std::string& reply) {
  if (n != 2) return answer(reply, Status::ParamError);
  if (args[0] % 4 != 0) return answer(reply, Status::AddrError);
  if (args[1] % 4 != 0) return answer(reply, Status::CountError);
  if (!readable(args[0], args[1])) return answer(reply, Status::AddrNotMapped);
  answer(reply, Status::Success);
  if (args[1] == 0) return;
  blockAddr_ = args[0];
  blockLeft_ = args[1];
  sendReadBlock(reply);
}

void BootLoader::prepare(const uint32_t* args, unsigned n, std::string& reply) {
  if (n != 2) return answer(reply, Status::ParamError);
  if (!validSectors(args)) return answer(reply, Status::InvalidSector);
  prepared_ |= sectorMask(args[0], args[1]);
  answer(reply, Status::Success);
}

void BootLoader::copyToFlash(const uint32_t* args, unsigned n, std::string& reply) {
  if (n != 3) return answer(reply, Status::ParamError);
  if (!unlocked_) return answer(reply, Status::CmdLocked);
  uint32_t dst = args[0], src = args[1], count = args[2];
  if (src % 4 != 0) return answer(reply, Status::SrcAddrError);
  if (dst % 256 != 0) return answer(reply, Status::DstAddrError);
  if (count != 256 && count != 512 && count != 1024 && count != 4096)
    return answer(reply, Status::CountError);
  if (!inRam(src, count)) return answer(reply, Status::SrcAddrNotMapped);
  if (dst >= kFlashSize || count > kFlashSize - dst) return answer(reply, Status::DstAddrNotMapped);
  uint8_t need = sectorMask(dst / kSectorSize, (dst + count - 1) / kSectorSize);
  if ((prepared_ & need) != need) return answer(reply, Status::SectorNotPrepared);
  // Programming only clears bits; a cell goes back to 1 by erasing.
  for (uint32_t i = 0; i < count; ++i) flash_[dst + i] &= ram_[src - kRamBase + i];
  prepared_ = 0;
  flashChanged_ = true;
  answer(reply, Status::Success);
}

void BootLoader::erase(const uint32_t* args, unsigned n, std::string& reply) {
  if (n != 2) return answer(reply, Status::ParamError);
  if (!unlocked_) return answer(reply, Status::CmdLocked);
  if (!validSectors(args)) return answer(reply, Status::InvalidSector);
  uint8_t need = sectorMask(args[0], args[1]);
  if ((prepared_ & need) != need) return answer(reply, Status::SectorNotPrepared);
  for (uint32_t a = args[0] * kSectorSize; a < (args[1] + 1) * kSectorSize; ++a) flash_[a] = 0xFF;
  prepared_ = 0;
  flashChanged_ = true;
  answer(reply, Status::Success);
}

void BootLoader::blankCheck(const uint32_t* args, unsigned n, std::string& reply) {
  if (n != 2) return answer(reply, Status::ParamError);
  if (!validSectors(args)) return answer(reply, Status::InvalidSector);
  uint32_t first = args[0] * kSectorSize;
  for (uint32_t a = first; a < (args[1] + 1) * kSectorSize; a += 4) {
    uint32_t word = flash_[a] | flash_[a + 1] << 8 | flash_[a + 2] << 16 | uint32_t{flash_[a + 3]} << 24;
    if (word != 0xFFFFFFFF) {
      answer(reply, Status::SectorNotBlank);
      value(reply, a - first);
      value(reply, word);
      return;
    }
  }
  answer(reply, Status::Success);
}

void BootLoader::compare(const uint32_t* args, unsigned n, std::string& reply) {
  if (n != 3) return answer(reply, Status::ParamError);
  if (args[0] % 4 != 0 || args[1] % 4 != 0) return answer(reply, Status::AddrError);
  if (args[2] % 4 != 0) return answer(reply, Status::CountError);
  if (!readable(args[0], args[2]) || !readable(args[1], args[2]))
    return answer(reply, Status::AddrNotMapped);
  for (uint32_t i = 0; i < args[2]; ++i) {
    if (peek(args[0] + i) != peek(args[1] + i)) {
      answer(reply, Status::CompareError);
      value(reply, i & ~3u);
      return;
    }
  }
  answer(reply, Status::Success);
}

void BootLoader::go(const std::string& line, std::string& reply) {
  uint32_t args[kMaxArgs] = {};
  unsigned n = 0;
  if (!parseArgs(line, args, n, true) || n != 2 || (args[1] != 'A' && args[1] != 'T'))
    return answer(reply, Status::ParamError);
  if (!unlocked_) return answer(reply, Status::CmdLocked);
  bool thumb = args[1] == 'T';
  if (args[0] % (thumb ? 2 : 4) != 0) return answer(reply, Status::AddrError);
  if (!readable(args[0], thumb ? 2 : 4)) return answer(reply, Status::AddrNotMapped);
  answer(reply, Status::Success);
  goAddress_ = args[0];
  goThumb_ = thumb;
  started_ = true;
}

}  // namespace sim::isp
