// Just enough of a 32-bit little-endian ELF reader for the image tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace image {

struct Section {
  uint32_t addr, offset, size, type, flags;
};

struct Elf {
  std::vector<uint8_t> bytes;
  std::map<std::string, Section> sections;
  std::map<std::string, uint32_t> symbols;
};

std::vector<uint8_t> readFile(const std::string& path);
// Parses sections and symbols; nullopt when the bytes are no ELF32 LE file.
std::optional<Elf> parseElf(std::vector<uint8_t> bytes);
// File offset of a loaded address, from the section that holds it.
std::optional<uint32_t> fileOffset(const Elf& elf, uint32_t addr);
uint32_t word(const std::vector<uint8_t>& bytes, size_t at);

}  // namespace image
