// Memory images for the simulator: what a loader produces and the front end
// copies into the chip's memories.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim::cpu {

struct Segment {
  uint32_t addr = 0;           // load (physical) address
  std::vector<uint8_t> bytes;  // contents; any zero fill is not included
  // Where the program uses the contents (the ELF virtual address): an
  // initialised data segment is loaded into flash and copied here at reset.
  uint32_t runAddr = 0;
};

// Parses Intel HEX text (record types 00, 01, 02, 03, 04, 05) into segments
// of contiguous data; false with a message in `error` on a bad record,
// checksum or missing end record.
bool parseIntelHex(std::string_view text, std::vector<Segment>& out,
                   std::string& error);

// Reads a whole file into `bytes`; false if it cannot be read.
bool readFile(const std::string& path, std::vector<uint8_t>& bytes);

// Loads a raw binary file as one segment at `addr`.
bool loadBinary(const std::string& path, uint32_t addr, Segment& out,
                std::string& error);

// Loads an Intel HEX file.
bool loadIntelHex(const std::string& path, std::vector<Segment>& out,
                  std::string& error);

// Copies the parts of `segments` inside [base, base + size) into `image`,
// which is resized to `size` bytes of `fill` first.
void flatten(const std::vector<Segment>& segments, uint32_t base,
             uint32_t size, std::vector<uint8_t>& image, uint8_t fill = 0xFF);

}  // namespace sim::cpu
