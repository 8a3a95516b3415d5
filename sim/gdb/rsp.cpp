#include "sim/gdb/rsp.h"

namespace sim::gdb {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint8_t checksum(std::string_view payload) {
  uint8_t sum = 0;
  for (char c : payload) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
  return sum;
}

std::string frame(std::string_view payload) {
  std::string body;
  for (char c : payload) {
    if (c == '$' || c == '#' || c == '}' || c == '*') {
      body += '}';
      body += static_cast<char>(c ^ 0x20);
    } else {
      body += c;
    }
  }
  uint8_t sum = checksum(body);
  return "$" + body + "#" + kDigits[sum >> 4] + kDigits[sum & 15];
}

std::string toHex(const uint8_t* bytes, size_t n) {
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}

std::string toHex(std::string_view text) {
  return toHex(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string wordHex(uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return toHex(b, 4);
}

bool fromHex(std::string_view hex, std::vector<uint8_t>& out) {
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

bool parseHex(std::string_view s, uint32_t& out) {
  if (s.empty() || s.size() > 8) return false;
  out = 0;
  for (char c : s) {
    int d = digit(c);
    if (d < 0) return false;
    out = out << 4 | static_cast<uint32_t>(d);
  }
  return true;
}

PacketReader::Event PacketReader::feed(char c) {
  switch (state_) {
    case State::Idle:
      if (c == '$') {
        payload_.clear();
        sum_ = 0;
        overflow_ = false;
        state_ = State::Body;
        return Event::None;
      }
      if (c == kInterrupt) return Event::Interrupt;
      if (c == '+') return Event::Ack;
      if (c == '-') return Event::Nak;
      return Event::None;
    case State::Body:
    case State::Escape:
      if (c == '#' && state_ == State::Body) {
        state_ = State::Sum1;
        return Event::None;
      }
      sum_ = static_cast<uint8_t>(sum_ + static_cast<uint8_t>(c));
      if (state_ == State::Body && c == '}') {
        state_ = State::Escape;
        return Event::None;
      }
      if (payload_.size() < kMaxPacket) payload_ += state_ == State::Escape ? static_cast<char>(c ^ 0x20) : c;
      else overflow_ = true;
      state_ = State::Body;
      return Event::None;
    case State::Sum1: {
      int d = digit(c);
      received_ = static_cast<uint8_t>(d < 0 ? 0x100 - 1 : d << 4);
      if (d < 0) overflow_ = true;
      state_ = State::Sum2;
      return Event::None;
    }
    case State::Sum2: {
      int d = digit(c);
      state_ = State::Idle;
      if (d < 0 || overflow_) return Event::BadPacket;
      return static_cast<uint8_t>(received_ | d) == sum_ ? Event::Packet : Event::BadPacket;
    }
  }
  return Event::None;
}

}  // namespace sim::gdb
