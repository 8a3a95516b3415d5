// An Intel HEX reader for the image tests: data records with their extended
// segment and linear addresses, every record's checksum verified.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace image {

// Address to byte; nullopt on a malformed record, a bad checksum or no EOF record.
std::optional<std::map<uint32_t, uint8_t>> parseIntelHex(const std::string& text);

}  // namespace image
