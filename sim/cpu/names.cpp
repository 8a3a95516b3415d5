#include "sim/cpu/hooks.h"

namespace sim::cpu {

const char* exceptionName(Exception kind) {
  switch (kind) {
    case Exception::Reset: return "reset";
    case Exception::Undefined: return "undefined";
    case Exception::Swi: return "swi";
    case Exception::PrefetchAbort: return "prefetch abort";
    case Exception::DataAbort: return "data abort";
    case Exception::Irq: return "irq";
    case Exception::Fiq: return "fiq";
  }
  return "?";
}

const char* modeName(unsigned mode) {
  switch (mode & kModeMask) {
    case kUser: return "usr";
    case kFiq: return "fiq";
    case kIrq: return "irq";
    case kSupervisor: return "svc";
    case kAbort: return "abt";
    case kUndefined: return "und";
    case kSystem: return "sys";
    default: return "???";
  }
}

}  // namespace sim::cpu
