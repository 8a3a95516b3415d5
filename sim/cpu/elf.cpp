#include "sim/cpu/elf.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

namespace sim::cpu {
namespace {

constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kShtSymtab = 2;
constexpr uint16_t kMachineArm = 40;

uint16_t ld16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t ld32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) |
         (uint32_t{b[at + 2]} << 16) | (uint32_t{b[at + 3]} << 24);
}

bool inside(const std::vector<uint8_t>& b, uint64_t at, uint64_t len) {
  return at <= b.size() && len <= b.size() - at;
}

std::string demangle(const std::string& name) {
  if (name.size() < 2 || name[0] != '_' || name[1] != 'Z') return name;
  int status = 0;
  char* out = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || out == nullptr) return name;
  std::string s(out);
  std::free(out);
  return s;
}

// A NUL-terminated string of a string table, bounded by the table's end.
std::string strAt(const std::vector<uint8_t>& b, uint32_t table,
                  uint32_t tableSize, uint32_t off) {
  if (off >= tableSize) return {};
  size_t start = size_t{table} + off, end = start;
  size_t limit = size_t{table} + tableSize;
  while (end < limit && b[end] != 0) ++end;
  return std::string(reinterpret_cast<const char*>(b.data()) + start,
                     end - start);
}

SymbolType typeOf(uint8_t info) {
  switch (info & 15) {
    case 0: return SymbolType::NoType;
    case 1: return SymbolType::Object;
    case 2: return SymbolType::Function;
    case 3: return SymbolType::Section;
    case 4: return SymbolType::File;
    default: return SymbolType::Other;
  }
}

}  // namespace

bool Elf::load(const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!readFile(path, bytes)) {
    error = "cannot read " + path;
    return false;
  }
  if (!parse(std::move(bytes), error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool Elf::parse(std::vector<uint8_t> bytes, std::string& error) {
  bytes_ = std::move(bytes);
  segments_.clear();
  symbols_.clear();
  const auto& b = bytes_;
  if (b.size() < 52 || std::memcmp(b.data(), "\x7f" "ELF", 4) != 0) {
    error = "not an ELF file";
    return false;
  }
  if (b[4] != 1 || b[5] != 1) {
    error = "not a 32-bit little-endian ELF file";
    return false;
  }
  if (ld16(b, 18) != kMachineArm) {
    error = "not an ARM ELF file";
    return false;
  }
  entry_ = ld32(b, 24);
  uint32_t phoff = ld32(b, 28), shoff = ld32(b, 32);
  uint16_t phentsize = ld16(b, 42), phnum = ld16(b, 44);
  uint16_t shentsize = ld16(b, 46), shnum = ld16(b, 48);
  if (phnum != 0 && (phentsize < 32 ||
                     !inside(b, phoff, uint64_t{phentsize} * phnum))) {
    error = "program headers out of bounds";
    return false;
  }
  for (unsigned i = 0; i < phnum; ++i) {
    size_t ph = phoff + size_t{i} * phentsize;
    if (ld32(b, ph) != kPtLoad) continue;
    uint32_t off = ld32(b, ph + 4), vaddr = ld32(b, ph + 8), paddr = ld32(b, ph + 12);
    uint32_t filesz = ld32(b, ph + 16);
    if (filesz == 0) continue;
    if (!inside(b, off, filesz)) {
      error = "segment out of bounds";
      return false;
    }
    segments_.push_back(
        {paddr, std::vector<uint8_t>(b.begin() + off, b.begin() + off + filesz), vaddr});
  }
  if (shnum == 0) return true;
  if (shentsize < 40 || !inside(b, shoff, uint64_t{shentsize} * shnum)) {
    error = "section headers out of bounds";
    return false;
  }
  for (unsigned i = 0; i < shnum; ++i) {
    size_t sh = shoff + size_t{i} * shentsize;
    if (ld32(b, sh + 4) != kShtSymtab) continue;
    uint32_t off = ld32(b, sh + 16), size = ld32(b, sh + 20);
    uint32_t link = ld32(b, sh + 24), entsize = ld32(b, sh + 36);
    if (entsize < 16 || link >= shnum || !inside(b, off, size)) {
      error = "symbol table out of bounds";
      return false;
    }
    size_t strSh = shoff + size_t{link} * shentsize;
    uint32_t strOff = ld32(b, strSh + 16), strSize = ld32(b, strSh + 20);
    if (!inside(b, strOff, strSize)) {
      error = "string table out of bounds";
      return false;
    }
    for (uint32_t e = entsize; e + entsize <= size; e += entsize) {
      size_t s = size_t{off} + e;
      Symbol sym;
      sym.mangled = strAt(b, strOff, strSize, ld32(b, s));
      if (sym.mangled.empty()) continue;
      sym.value = ld32(b, s + 4);
      sym.size = ld32(b, s + 8);
      sym.type = typeOf(b[s + 12]);
      sym.global = (b[s + 12] >> 4) != 0;
      sym.name = demangle(sym.mangled);
      symbols_.push_back(std::move(sym));
    }
  }
  return true;
}

const Symbol* Elf::byName(const std::string& name) const {
  for (const Symbol& s : symbols_)
    if (s.name == name || s.mangled == name) return &s;
  return nullptr;
}

const Symbol* Elf::byAddress(uint32_t addr) const {
  const Symbol* object = nullptr;
  for (const Symbol& s : symbols_) {
    if (s.type != SymbolType::Function && s.type != SymbolType::Object)
      continue;
    uint32_t size = s.size == 0 ? 1 : s.size;
    if (addr - s.start() >= size) continue;
    if (s.type == SymbolType::Function) return &s;
    if (object == nullptr) object = &s;
  }
  return object;
}

std::vector<FunctionSymbol> Elf::functions() const {
  std::vector<FunctionSymbol> out;
  for (const Symbol& s : symbols_)
    if (s.type == SymbolType::Function) out.push_back({s.name, s.start(), s.size});
  return out;
}

}  // namespace sim::cpu
