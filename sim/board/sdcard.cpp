#include "sim/board/sdcard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr uint8_t kR1Idle = 0x01, kR1Illegal = 0x04, kR1Crc = 0x08, kR1Address = 0x20,
                  kR1Parameter = 0x40;
constexpr uint8_t kTokenStart = 0xFE, kDefaultWrongToken = 0xFC;
constexpr uint64_t kPowerUpClocks = 74;
// The commands the card knows, by the SD Physical Layer's names (SPI mode).
constexpr int kGoIdleState = 0, kSendOpCond = 1, kSendIfCond = 8, kSendCsd = 9, kSetBlocklen = 16,
              kReadSingleBlock = 17, kAppCmd = 55, kReadOcr = 58, kCrcOnOff = 59;
constexpr int kAppSdSendOpCond = 41;  // after APP_CMD
constexpr unsigned kBlock = 512;
constexpr double kDefaultCyclesPerMicro = 67.7376;

uint8_t crc7(const uint8_t* d, size_t n) {
  uint8_t crc = 0;
  for (size_t i = 0; i < n; ++i)
    for (int k = 0; k < 8; ++k) {
      bool bit = ((d[i] << k) & 0x80) != 0;
      bool top = (crc & 0x40) != 0;
      crc = uint8_t((crc << 1) & 0x7F);
      if (bit != top) crc ^= 0x09;
    }
  return crc;
}

uint16_t crc16(const uint8_t* d, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(d[i] << 8);
    for (int k = 0; k < 8; ++k) crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

// Sets CSD bits hi..lo (bit 127 is the first byte's top bit).
void setBits(std::array<uint8_t, 16>& csd, unsigned hi, unsigned lo, uint32_t value) {
  for (unsigned b = lo; b <= hi; ++b) {
    unsigned byte = 15 - b / 8, bit = b % 8;
    if ((value >> (b - lo)) & 1) csd[byte] |= uint8_t(1u << bit);
    else csd[byte] &= uint8_t(~(1u << bit));
  }
}

}  // namespace

SdCard::~SdCard() {
  if (fd_ >= 0) close(fd_);
}

bool SdCard::open(const std::string& path, const Options& options, std::string& error) {
  if (fd_ >= 0) close(fd_);
  fd_ = ::open(path.c_str(), O_RDONLY);
  if (fd_ < 0) {
    error = "cannot open card image " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st{};
  fstat(fd_, &st);
  fileSize_ = uint64_t(st.st_size);
  opt_ = options;
  opt_.responseDelay = std::clamp(opt_.responseDelay, 1u, 8u);
  if (opt_.type == CardType::Sdhc) opt_.version2 = true;
  return buildCsd(error);
}

bool SdCard::buildCsd(std::string& error) {
  csd_.fill(0);
  if (fileSize_ < kBlock) {
    error = "card image is smaller than one block (512 bytes)";
    return false;
  }
  capacity_ = cardCapacity(opt_.type, fileSize_);
  if (opt_.type == CardType::Sdhc) {
    if (capacity_ == 0) {
      error = "card image size does not fit a high-capacity card";
      return false;
    }
    setBits(csd_, 127, 126, 1);
    setBits(csd_, 119, 112, 0x0E);
    setBits(csd_, 83, 80, 9);
    setBits(csd_, 69, 48, uint32_t(capacity_ / kSdhcUnit - 1));
  } else {
    SdscSize size;
    if (!sdscSize(fileSize_, size)) {
      error = "card image size does not fit a standard-capacity card (up to 2 GB)";
      return false;
    }
    setBits(csd_, 119, 112, 0x26);
    setBits(csd_, 83, 80, size.readBlLen);
    setBits(csd_, 79, 79, 1);
    setBits(csd_, 73, 62, uint32_t(size.units - 1));
    setBits(csd_, 61, 50, 0xFF6);  // read/write current ranges
    setBits(csd_, 49, 47, size.sizeMult);
  }
  setBits(csd_, 103, 96, 0x32);
  setBits(csd_, 95, 84, 0x5B5);
  setBits(csd_, 46, 46, 1);
  setBits(csd_, 45, 39, 0x7F);
  setBits(csd_, 28, 26, 2);
  setBits(csd_, 25, 22, 9);
  csd_[15] = uint8_t((crc7(csd_.data(), 15) << 1) | 1);
  return true;
}

double SdCard::micros(Cycle when) const {
  if (secondsAt_) return secondsAt_(clockCtx_, when) * 1e6;
  return double(when) / kDefaultCyclesPerMicro;
}

void SdCard::eject(Cycle backAt) {
  ejected_ = true;
  backAt_ = backAt;
  state_ = CardState::Inactive;
  delay_ = 0;
  respLen_ = respPos_ = 0;
  dataPending_ = false;
  cmdLen_ = 0;
}

// A card put back is powered up anew: SD mode until 74 clocks and CMD0.
void SdCard::insert() {
  ejected_ = spiMode_ = appCmd_ = crcOn_ = cmd8Seen_ = false;
  backAt_ = kNever;
  state_ = CardState::Idle;
  clocks_ = 0;
  blockLen_ = kBlock;
  polls_ = 0;
  firstPoll_ = kNever;
  bitPos_ = 0;
}

void SdCard::addFault(const CardFault& fault) {
  faults_.push_back({fault, 0});
  if (fault.kind == CardFault::Kind::Ejected && fault.command < 0 && fault.sector < 0)
    ejectWindows_.push_back({fault.from, fault.until});
}

// The card is out while a window holds `now`; a window that closed since the
// last access took it out and put it back, whatever was clocked meanwhile.
void SdCard::checkEject(Cycle now) {
  Cycle outUntil = ejected_ && backAt_ > now ? backAt_ : 0;
  bool back = ejected_ && backAt_ <= now;
  for (const auto& [from, until] : ejectWindows_) {
    if (from > now) continue;
    if (now < until) outUntil = std::max(outUntil, until);
    else if (until > seen_) back = true;
  }
  seen_ = now;
  if (outUntil) {
    if (ejected_) backAt_ = outUntil;
    else eject(outUntil);
  } else if (back) {
    insert();
  }
}

const CardFault* SdCard::fault(CardFault::Kind kind, int cmd, int64_t sector, Cycle now) {
  for (auto& f : faults_) {
    const CardFault& c = f.fault;
    if (c.kind != kind || (c.command >= 0 && c.command != cmd) || (c.sector >= 0 && c.sector != sector))
      continue;
    if (now < c.from || now >= c.until || (c.times && f.fired >= c.times)) continue;
    ++f.fired;
    return &c;
  }
  return nullptr;
}

uint8_t SdCard::r1(uint8_t bits) const { return uint8_t(bits | (state_ == CardState::Idle ? kR1Idle : 0)); }

void SdCard::respond(const uint8_t* bytes, unsigned n) {
  std::memcpy(resp_, bytes, n);
  respLen_ = n;
  respPos_ = 0;
  delay_ = opt_.responseDelay - 1;
}

void SdCard::startData(const uint8_t* data, unsigned n, Cycle now, uint8_t token) {
  data_.assign(1, token);
  data_.insert(data_.end(), data, data + n);
  uint16_t crc = crc16(data, n);
  data_.push_back(uint8_t(crc >> 8));
  data_.push_back(uint8_t(crc));
  dataPos_ = 0;
  dataPending_ = true;
  waitBytes_ = opt_.latencyBytes;
  readyMicros_ = micros(now) + opt_.latencyMicros;
  state_ = CardState::SendingData;
}

uint8_t SdCard::nextOut(Cycle now) {
  checkEject(now);
  if (ejected_) return 0xFF;
  if (delay_) { --delay_; return 0xFF; }
  if (respPos_ < respLen_) return resp_[respPos_++];
  if (!dataPending_) return 0xFF;
  if (waitBytes_) { --waitBytes_; return 0xFF; }
  if (micros(now) < readyMicros_) return 0xFF;
  uint8_t b = data_[dataPos_++];
  if (blockStart_ >= 0 && dataPos_ + 2 == data_.size()) {
    const double took = micros(now) - blockStart_;
    ++blockTimes_.blocks;
    blockTimes_.totalMicros += took;
    blockTimes_.worstMicros = std::max(blockTimes_.worstMicros, took);
    blockStart_ = -1;
  }
  if (dataPos_ == data_.size()) {
    dataPending_ = false;
    state_ = CardState::Transfer;
  }
  return b;
}

void SdCard::consume(uint8_t in, Cycle now) {
  if (ejected_ || sending()) return;
  if (cmdLen_ == 0) {
    if ((in & 0xC0) != 0x40) return;
    cmdClocks_ = clocks_;
  }
  cmd_[cmdLen_++] = in;
  if (cmdLen_ == 6) {
    cmdLen_ = 0;
    command(now);
  }
}

uint8_t SdCard::exchange(uint8_t mosi, Cycle now) {
  if (bitPos_) return uint8_t(exchangeBits(mosi, 8, now));
  uint8_t out = nextOut(now);
  consume(mosi, now);
  clocks_ += 8;
  return out;
}

uint16_t SdCard::exchangeBits(uint16_t mosi, unsigned count, Cycle now) {
  if (count == 8 && bitPos_ == 0) return exchange(uint8_t(mosi), now);
  uint16_t in = 0;
  for (int i = int(count) - 1; i >= 0; --i) {
    if (bitPos_ == 0) bitOut_ = nextOut(now);
    in = uint16_t((in << 1) | ((bitOut_ >> (7 - bitPos_)) & 1));
    bitIn_ = uint8_t((bitIn_ << 1) | ((mosi >> i) & 1));
    if (++bitPos_ == 8) {
      bitPos_ = 0;
      consume(bitIn_, now);
      clocks_ += 8;
    }
  }
  return in;
}

void SdCard::idleClocks(unsigned count, Cycle now) {
  checkEject(now);
  if (sending()) selectBreaks_ += count / 8;
  clocks_ += count;
}

void SdCard::record(uint8_t index, uint32_t arg, uint8_t r1v, Cycle now) {
  if (index < counts_.size()) ++counts_[index];
  CommandRecord rec{index, arg, r1v, now};
  if (first_.size() < kKeep) first_.push_back(rec);
  last_[recorded_ % kKeep] = rec;
  ++recorded_;
}

std::vector<SdCard::CommandRecord> SdCard::lastCommands() const {
  std::vector<CommandRecord> out;
  uint64_t n = std::min<uint64_t>(recorded_, kKeep);
  for (uint64_t i = recorded_ - n; i < recorded_; ++i) out.push_back(last_[i % kKeep]);
  return out;
}

void SdCard::opCond(uint32_t arg, Cycle now) {
  if (firstPoll_ == kNever) firstPoll_ = now;
  ++polls_;
  bool hcsOk = opt_.type != CardType::Sdhc || ((arg & (1u << 30)) && cmd8Seen_);
  bool done = hcsOk && polls_ > opt_.busyPolls && micros(now) - micros(firstPoll_) >= opt_.busyMicros;
  if (done && state_ == CardState::Idle) {
    // SPI mode passes ready, identification and standby without commands.
    state_ = CardState::Ready;
    state_ = CardState::Identification;
    state_ = CardState::Standby;
    state_ = CardState::Transfer;
  }
  uint8_t r = r1(0);
  respond(&r, 1);
}

void SdCard::readBlock(uint32_t arg, Cycle now) {
  bool hc = opt_.type == CardType::Sdhc;
  uint64_t addr = hc ? uint64_t(arg) * kBlock : arg;
  unsigned len = hc ? kBlock : blockLen_;
  int64_t sector = int64_t(addr / kBlock);
  uint8_t r;
  if (addr + len > capacity_) r = r1(kR1Parameter);
  else if (!hc && (addr % kBlock) + len > kBlock) r = r1(kR1Address);
  else if (const CardFault* f = fault(CardFault::Kind::R1Error, 17, sector, now)) r = r1(f->value ? f->value : kR1Illegal);
  else r = r1(0);
  respond(&r, 1);
  if (r != 0) return;
  if (fault(CardFault::Kind::NoToken, 17, sector, now)) return;
  uint8_t token = kTokenStart;
  if (const CardFault* f = fault(CardFault::Kind::WrongToken, 17, sector, now))
    token = f->value ? f->value : kDefaultWrongToken;
  uint8_t buf[kBlock] = {};
  if (addr < fileSize_) {
    size_t want = size_t(std::min<uint64_t>(len, fileSize_ - addr));
    ssize_t got = pread(fd_, buf, want, off_t(addr));
    (void)got;  // a short read leaves zeros
  }
  startData(buf, len, now, token);
  blockStart_ = micros(now);
}

void SdCard::command(Cycle now) {
  uint8_t idx = cmd_[0] & 0x3F;
  uint32_t arg = uint32_t(cmd_[1]) << 24 | uint32_t(cmd_[2]) << 16 | uint32_t(cmd_[3]) << 8 | cmd_[4];
  bool app = appCmd_;
  appCmd_ = false;
  uint8_t index = uint8_t(app ? 100 + idx : idx);
  int64_t sector = -1;
  if (idx == kReadSingleBlock && !app) sector = int64_t(opt_.type == CardType::Sdhc ? arg : arg / kBlock);
  respLen_ = respPos_ = 0;
  delay_ = 0;

  if (const CardFault* f = fault(CardFault::Kind::Ejected, index, sector, now)) eject(f->until);
  if (ejected_ || fault(CardFault::Kind::NoResponse, index, sector, now)) {
    record(index, arg, 0xFF, now);
    return;
  }
  bool crcOk = uint8_t((crc7(cmd_, 5) << 1) | 1) == cmd_[5];
  if (!spiMode_) {
    // SD mode: only a clean CMD0 with the select low is heard.
    if (idx == kGoIdleState && !app && crcOk && cmdClocks_ >= kPowerUpClocks) {
      spiMode_ = true;
      state_ = CardState::Idle;
      uint8_t r = kR1Idle;
      respond(&r, 1);
      record(index, arg, r, now);
    } else {
      record(index, arg, 0xFF, now);
    }
    return;
  }
  if ((crcOn_ || (!app && (idx == kGoIdleState || idx == kSendIfCond))) && !crcOk) {
    uint8_t r = r1(kR1Crc);
    respond(&r, 1);
    record(index, arg, r, now);
    return;
  }
  if (idx != kReadSingleBlock || app) {
    if (const CardFault* f = fault(CardFault::Kind::R1Error, index, sector, now)) {
      uint8_t r = r1(f->value ? f->value : kR1Illegal);
      respond(&r, 1);
      record(index, arg, r, now);
      return;
    }
  }
  bool idle = state_ == CardState::Idle;
  uint8_t r = 0;
  if (app && idx == kAppSdSendOpCond) {
    opCond(arg, now);
  } else if (app) {
    r = r1(kR1Illegal);
    respond(&r, 1);
  } else {
    switch (idx) {
      case kGoIdleState:
        state_ = CardState::Idle;
        polls_ = 0;
        firstPoll_ = kNever;
        blockLen_ = kBlock;
        cmd8Seen_ = false;
        r = kR1Idle;
        respond(&r, 1);
        break;
      case kSendIfCond:
        if (!opt_.version2) { r = r1(kR1Illegal); respond(&r, 1); break; }
        {
          cmd8Seen_ = true;
          uint8_t accepted = ((arg >> 8) & 0xF) == 1 ? 1 : 0;
          uint8_t resp[5] = {r1(0), 0, 0, accepted, uint8_t(arg)};
          respond(resp, 5);
        }
        break;
      case kAppCmd: r = r1(0); respond(&r, 1); appCmd_ = true; break;
      case kSendOpCond: opCond(arg, now); break;
      case kReadOcr: {
        bool ready = state_ != CardState::Idle;
        uint32_t ocr = 0x00FF8000u | (ready ? 0x80000000u : 0) |
                       (ready && opt_.type == CardType::Sdhc ? 0x40000000u : 0);
        uint8_t resp[5] = {r1(0), uint8_t(ocr >> 24), uint8_t(ocr >> 16), uint8_t(ocr >> 8), uint8_t(ocr)};
        respond(resp, 5);
        break;
      }
      case kCrcOnOff: crcOn_ = arg & 1; r = r1(0); respond(&r, 1); break;
      case kSendCsd:
        if (idle) { r = r1(kR1Illegal); respond(&r, 1); break; }
        r = r1(0);
        respond(&r, 1);
        if (fault(CardFault::Kind::NoToken, index, -1, now)) break;
        {
          const CardFault* f = fault(CardFault::Kind::WrongToken, index, -1, now);
          startData(csd_.data(), 16, now, f ? (f->value ? f->value : kDefaultWrongToken) : kTokenStart);
        }
        break;
      case kSetBlocklen:
        if (idle) { r = r1(kR1Illegal); respond(&r, 1); break; }
        if (opt_.type == CardType::Sdsc) {
          if (arg == 0 || arg > kBlock) r = r1(kR1Parameter);
          else blockLen_ = arg;
        }
        if (!r) r = r1(0);
        respond(&r, 1);
        break;
      case kReadSingleBlock:
        if (idle) { r = r1(kR1Illegal); respond(&r, 1); break; }
        readBlock(arg, now);
        break;
      default: r = r1(kR1Illegal); respond(&r, 1); break;
    }
  }
  record(index, arg, respLen_ ? resp_[0] : 0xFF, now);
}

}  // namespace sim
