// What the stub needs from whatever it debugs. Called once per packet,
// never on the instruction path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/gdb/registers.h"

namespace sim::gdb {

enum class Point : unsigned { Software = 0, Hardware = 1, Write = 2, Read = 3, Access = 4 };

class Target {
 public:
  virtual ~Target() = default;
  virtual uint32_t readRegister(const Register& r) = 0;
  virtual void writeRegister(const Register& r, uint32_t value) = 0;
  // Debugger accesses; false when any byte is not readable (writable).
  virtual bool readMemory(uint32_t addr, uint8_t* out, size_t n) = 0;
  virtual bool writeMemory(uint32_t addr, const uint8_t* in, size_t n) = 0;
  // False when the kind is not supported or the table is full.
  virtual bool insertPoint(Point kind, uint32_t addr, uint32_t length) = 0;
  virtual bool removePoint(Point kind, uint32_t addr, uint32_t length) = 0;
  // A `monitor` command; returns the text GDB prints.
  virtual std::string monitor(const std::string& command) = 0;
};

}  // namespace sim::gdb
