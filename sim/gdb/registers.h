// The ARM7TDMI's registers as GDB numbers them: r0-r15 and the CPSR of the
// current mode in GDB's core feature (CPSR at 25, its usual number), then
// every banked register of the other modes in a feature of their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim::gdb {

struct Register {
  const char* name;
  unsigned regnum;  // GDB's number, as in the target description
  unsigned mode;    // 0: the current mode; else the mode whose bank it is
  unsigned index;   // 0-15: rN; kCpsr; kSpsr
};

inline constexpr unsigned kCpsr = 16, kSpsr = 17;
inline constexpr unsigned kPcRegnum = 15, kSpRegnum = 13, kCpsrRegnum = 25;

// Every register in GDB's order (the order of the 'g' packet).
std::span<const Register> registers();
// The register GDB calls `regnum`, or nullptr.
const Register* registerByNumber(unsigned regnum);
// The target description served as target.xml.
const std::string& targetXml();

}  // namespace sim::gdb
