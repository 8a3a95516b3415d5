// Framing of the GDB remote serial protocol: "$payload#checksum", acks,
// the interrupt byte, binary escapes and the hex forms of values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim::gdb {

inline constexpr char kInterrupt = 0x03;

// Sum of the payload bytes modulo 256.
uint8_t checksum(std::string_view payload);
// The packet for `payload`, escaping the bytes the framing reserves.
std::string frame(std::string_view payload);

// Lowercase hex of bytes; of a 32-bit value in target (little-endian) order.
std::string toHex(const uint8_t* bytes, size_t n);
std::string toHex(std::string_view text);
std::string wordHex(uint32_t v);
// Parses hex digits into bytes; false on an odd length or a stray character.
bool fromHex(std::string_view hex, std::vector<uint8_t>& out);
// Parses a big-endian hex number as GDB writes addresses and lengths;
// false when `s` is empty, too long or not hex.
bool parseHex(std::string_view s, uint32_t& out);

// Turns received bytes into events, one byte at a time.
class PacketReader {
 public:
  enum class Event { None, Packet, BadPacket, Interrupt, Ack, Nak };
  static constexpr size_t kMaxPacket = 16384;

  Event feed(char c);
  // The payload of the last Packet, with escapes undone.
  const std::string& payload() const { return payload_; }

 private:
  enum class State { Idle, Body, Escape, Sum1, Sum2 };
  State state_ = State::Idle;
  std::string payload_;
  uint8_t sum_ = 0;
  uint8_t received_ = 0;
  bool overflow_ = false;
};

}  // namespace sim::gdb
