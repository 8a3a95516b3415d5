#include "tests/system/image/elf.h"

#include <fstream>
#include <iterator>

namespace image {
namespace {

constexpr uint32_t SHT_NOBITS = 8;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHF_ALLOC = 2;

uint16_t half(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

std::string cstr(const std::vector<uint8_t>& b, size_t at) {
  std::string s;
  while (b.at(at) != 0) s.push_back(static_cast<char>(b[at++]));
  return s;
}

}  // namespace

uint32_t word(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
         static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<Elf> parseElf(std::vector<uint8_t> bytes) {
  if (bytes.size() < 52 || bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' ||
      bytes[3] != 'F' || bytes[4] != 1 || bytes[5] != 1) {
    return std::nullopt;
  }
  Elf elf;
  elf.bytes = std::move(bytes);
  const auto& b = elf.bytes;
  const uint32_t shoff = word(b, 0x20);
  const uint16_t shentsize = half(b, 0x2E), shnum = half(b, 0x30), shstrndx = half(b, 0x32);
  auto header = [&](unsigned i) { return shoff + i * shentsize; };
  const uint32_t names = word(b, header(shstrndx) + 0x10);
  std::vector<std::pair<std::string, uint32_t>> raw;
  for (unsigned i = 0; i < shnum; ++i) {
    const uint32_t h = header(i);
    Section s{word(b, h + 0x0C), word(b, h + 0x10), word(b, h + 0x14), word(b, h + 0x04),
              word(b, h + 0x08)};
    const std::string name = cstr(b, names + word(b, h));
    elf.sections[name] = s;
    if (s.type == SHT_SYMTAB) {
      const uint32_t strtab = word(b, header(word(b, h + 0x18)) + 0x10);
      for (uint32_t at = s.offset; at + 16 <= s.offset + s.size; at += 16) {
        const std::string sym = cstr(b, strtab + word(b, at));
        if (!sym.empty()) elf.symbols[sym] = word(b, at + 4);
      }
    }
  }
  return elf;
}

std::optional<uint32_t> fileOffset(const Elf& elf, uint32_t addr) {
  for (const auto& [name, s] : elf.sections) {
    if ((s.flags & SHF_ALLOC) != 0 && s.type != SHT_NOBITS && addr >= s.addr &&
        addr - s.addr < s.size) {
      return s.offset + (addr - s.addr);
    }
  }
  return std::nullopt;
}

}  // namespace image
