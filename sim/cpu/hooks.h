// What the core reports to a tracer, debugger or front end. Every hook is a
// plain function pointer with its own context so that nothing virtual sits
// on the instruction path.
#pragma once

#include <cstdint>

namespace sim::cpu {

enum class Exception : uint8_t {
  Reset,
  Undefined,
  Swi,
  PrefetchAbort,
  DataAbort,
  Irq,
  Fiq,
};

// Name of an exception kind, for reports.
const char* exceptionName(Exception kind);

// Processor modes (CPSR[4:0]).
enum Mode : unsigned {
  kUser = 0x10,
  kFiq = 0x11,
  kIrq = 0x12,
  kSupervisor = 0x13,
  kAbort = 0x17,
  kUndefined = 0x1B,
  kSystem = 0x1F,
};

// Whether `mode` is one of the seven the ARM7TDMI has.
inline bool validMode(unsigned mode) {
  switch (mode) {
    case kUser: case kFiq: case kIrq: case kSupervisor: case kAbort:
    case kUndefined: case kSystem:
      return true;
    default:
      return false;
  }
}

// Name of a mode ("usr", "fiq", ...), or "???" for an invalid encoding.
const char* modeName(unsigned mode);

inline constexpr uint32_t kFlagN = 1u << 31;
inline constexpr uint32_t kFlagZ = 1u << 30;
inline constexpr uint32_t kFlagC = 1u << 29;
inline constexpr uint32_t kFlagV = 1u << 28;
inline constexpr uint32_t kIrqMask = 1u << 7;
inline constexpr uint32_t kFiqMask = 1u << 6;
inline constexpr uint32_t kThumbBit = 1u << 5;
inline constexpr uint32_t kModeMask = 0x1F;
// The ARM7TDMI implements only the flags and the control byte of a PSR.
inline constexpr uint32_t kPsrImplemented = 0xF00000FF;

// Called before each instruction executes.
using TraceHook = void (*)(void* ctx, uint32_t pc, uint32_t opcode, bool thumb);
// Called after an exception has been entered. `addr` is the address of the
// instruction that caused it (undefined, SWI, aborts) or the address the
// handler returns to (IRQ, FIQ); `mode` is the mode entered.
using ExceptionHook = void (*)(void* ctx, Exception kind, uint32_t addr,
                               unsigned mode);
// Called when execution reaches a breakpoint; the instruction has not run.
using BreakHook = void (*)(void* ctx, uint32_t pc);
// Called after a data access inside a watched range has completed.
using WatchHook = void (*)(void* ctx, uint32_t pc, uint32_t addr,
                           unsigned bytes, bool write, uint32_t value);
// Called when a branch targets its own address (a parked handler or loop).
using SelfBranchHook = void (*)(void* ctx, uint32_t pc);

template <class Fn>
struct Hook {
  Fn fn = nullptr;
  void* ctx = nullptr;
};

}  // namespace sim::cpu
