// The UU encoding of the boot loader's data lines: a length character, then
// four characters for each three bytes, each six bits offset by 32, with a
// zero written as '`' (a space is read as zero too).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sim::isp {

// Bytes a single data line carries at most.
inline constexpr unsigned kUuLineBytes = 45;

// Encodes up to kUuLineBytes bytes as one line, without the line end.
std::string uuEncodeLine(std::span<const uint8_t> bytes);

// Decodes one line (without its line end) and appends its bytes to `out`;
// false when the line is malformed: too short for its length character,
// a character outside the alphabet, or a length over kUuLineBytes.
bool uuDecodeLine(const std::string& line, std::vector<uint8_t>& out);

}  // namespace sim::isp
