#include "sim/isp/boot_loader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "sim/isp/uuencode.h"

namespace sim::isp {
namespace {

// What the boot block's vector table reads as while it is mapped at 0:
// eight loads of the PC from the literal pool that follows.
constexpr uint32_t kBootVectors[kRemappedBytes / 4] = {
    0xE59FF018, 0xE59FF018, 0xE59FF018, 0xE59FF018, 0xE59FF018, 0xE59FF018,
    0xE59FF018, 0xE59FF018, 0x7FFFE040, 0x7FFFE044, 0x7FFFE048, 0x7FFFE04C,
    0x7FFFE050, 0x7FFFE054, 0x7FFFE058, 0x7FFFE05C};

bool isDigits(const std::string& s) {
  return !s.empty() && s.size() <= 10 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

BootLoader::BootLoader() { flash_.fill(0xFF); }

void BootLoader::loadFlash(std::span<const uint8_t> image) {
  flash_.fill(0xFF);
  std::memcpy(flash_.data(), image.data(), std::min<size_t>(image.size(), kFlashSize));
}

bool BootLoader::inRam(uint32_t addr, uint32_t n) {
  return addr >= kRamBase && addr - kRamBase <= kRamSize && n <= kRamSize - (addr - kRamBase);
}

bool BootLoader::readable(uint32_t addr, uint32_t n) {
  return (addr <= kFlashSize && n <= kFlashSize - addr) || inRam(addr, n);
}

uint8_t BootLoader::peek(uint32_t addr) const {
  if (addr < kRemappedBytes) return static_cast<uint8_t>(kBootVectors[addr / 4] >> (8 * (addr % 4)));
  if (addr < kFlashSize) return flash_[addr];
  return ram_[addr - kRamBase];
}

void BootLoader::receive(std::string_view bytes, std::string& reply) {
  for (char c : bytes) {
    if (started_) return;  // the user's code owns the line now
    onByte(c, reply);
  }
}

void BootLoader::onByte(char c, std::string& reply) {
  if (state_ == State::WaitSync) {
    // Auto-baud locks on the '?' alone; nothing is echoed before it.
    if (c == '?') {
      reply += "Synchronized\r\n";
      state_ = State::SyncLine;
      line_.clear();
    }
    return;
  }
  if (echo_) reply += c;
  // Lines end with CR LF; the answer follows the LF.
  if (c == '\r') return;
  if (c == '\n') {
    onLine(reply);
    line_.clear();
    lineTooLong_ = false;
    return;
  }
  if (line_.size() < kMaxLine) line_ += c;
  else lineTooLong_ = true;
}

void BootLoader::onLine(std::string& reply) {
  switch (state_) {
    case State::WaitSync:
      return;
    case State::SyncLine:
      // A host that answers anything else has not locked on: start over.
      if (line_ == "Synchronized") {
        reply += "OK\r\n";
        state_ = State::FrequencyLine;
      } else {
        state_ = State::WaitSync;
      }
      return;
    case State::FrequencyLine:
      if (isDigits(line_)) {
        reply += "OK\r\n";
        state_ = State::Command;
      } else {
        state_ = State::WaitSync;
      }
      return;
    case State::Command:
      if (line_.empty()) return;
      if (lineTooLong_) {
        reply += "1\r\n";
        return;
      }
      command(line_, reply);
      return;
    case State::WriteData:
      dataLine(line_, reply);
      return;
    case State::WriteChecksum:
      writeChecksum(line_, reply);
      return;
    case State::ReadAck:
      readAck(line_, reply);
      return;
  }
}

void BootLoader::dataLine(const std::string& line, std::string& reply) {
  std::vector<uint8_t> bytes;
  // A bare number where a data line was due is the host's checksum, sent
  // early because a line went missing; it cannot be a whole UU line.
  if (isDigits(line) && line.size() < 1 + (static_cast<size_t>((line[0] - 32) & 0x3F) + 2) / 3 * 4) {
    writeChecksum(line, reply);
    return;
  }
  if (!lineTooLong_ && uuDecodeLine(line, bytes)) {
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(bytes.size()), dataLeft_);
    for (uint32_t i = 0; i < n; ++i) {
      ram_[dataAddr_ - kRamBase + i] = bytes[i];
      blockSum_ += bytes[i];
    }
    dataAddr_ += n;
    dataLeft_ -= n;
  } else {
    blockSum_ = ~0u;  // poisons the block so that the host resends it
  }
  if (++blockLines_ == kLinesPerBlock || dataLeft_ == 0) state_ = State::WriteChecksum;
}

void BootLoader::writeChecksum(const std::string& line, std::string& reply) {
  bool ok = isDigits(line) && std::strtoul(line.c_str(), nullptr, 10) == blockSum_;
  if (ok && (blockLines_ == kLinesPerBlock || dataLeft_ == 0)) {
    reply += "OK\r\n";
    blockAddr_ = dataAddr_;
    blockLeft_ = dataLeft_;
  } else {
    reply += "RESEND\r\n";
    dataAddr_ = blockAddr_;
    dataLeft_ = blockLeft_;
  }
  blockLines_ = 0;
  blockSum_ = 0;
  state_ = dataLeft_ == 0 ? State::Command : State::WriteData;
}

void BootLoader::sendReadBlock(std::string& reply) {
  uint32_t addr = blockAddr_, left = blockLeft_;
  uint32_t sum = 0;
  for (unsigned lines = 0; lines < kLinesPerBlock && left > 0; ++lines) {
    uint8_t chunk[kUuLineBytes];
    uint32_t n = std::min<uint32_t>(left, kUuLineBytes);
    for (uint32_t i = 0; i < n; ++i) sum += chunk[i] = peek(addr + i);
    reply += uuEncodeLine({chunk, n});
    reply += "\r\n";
    addr += n;
    left -= n;
  }
  reply += std::to_string(sum) + "\r\n";
  dataAddr_ = addr;
  dataLeft_ = left;
  state_ = State::ReadAck;
}

void BootLoader::readAck(const std::string& line, std::string& reply) {
  if (line == "OK") {
    if (dataLeft_ == 0) {
      state_ = State::Command;
      return;
    }
    blockAddr_ = dataAddr_;
    blockLeft_ = dataLeft_;
  }
  // Anything but OK (RESEND or noise) sends the block again.
  sendReadBlock(reply);
}

}  // namespace sim::isp
