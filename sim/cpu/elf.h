// ELF32 little-endian reader for ARM images: loadable segments and the
// symbol table, with C++ names demangled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/cpu/image.h"
#include "sim/cpu/profiler.h"

namespace sim::cpu {

enum class SymbolType : uint8_t { NoType, Object, Function, Section, File, Other };

struct Symbol {
  std::string name;     // demangled
  std::string mangled;  // as in the file
  uint32_t value = 0;   // as in the file: Thumb functions have bit 0 set
  uint32_t size = 0;
  SymbolType type = SymbolType::NoType;
  bool global = false;

  // The first byte the symbol covers (Thumb bit cleared for functions).
  uint32_t start() const {
    return type == SymbolType::Function ? (value & ~1u) : value;
  }
  bool thumb() const { return type == SymbolType::Function && (value & 1); }
};

class Elf {
 public:
  // Parses an image held in memory; false with a message in `error`.
  bool parse(std::vector<uint8_t> bytes, std::string& error);
  // Reads and parses a file.
  bool load(const std::string& path, std::string& error);

  uint32_t entry() const { return entry_; }
  // PT_LOAD segments at their physical addresses, file contents only.
  const std::vector<Segment>& segments() const { return segments_; }
  const std::vector<Symbol>& symbols() const { return symbols_; }

  // The symbol named `name` (demangled or mangled), or nullptr.
  const Symbol* byName(const std::string& name) const;
  // The function or object covering `addr` (functions first), or nullptr.
  const Symbol* byAddress(uint32_t addr) const;
  // The function symbols in the form the profiler takes.
  std::vector<FunctionSymbol> functions() const;

 private:
  std::vector<uint8_t> bytes_;
  uint32_t entry_ = 0;
  std::vector<Segment> segments_;
  std::vector<Symbol> symbols_;
};

}  // namespace sim::cpu
