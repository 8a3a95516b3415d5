#include "sim/gdb/registers.h"

namespace sim::gdb {
namespace {

constexpr unsigned kFiq = 0x11, kIrq = 0x12, kSvc = 0x13, kAbt = 0x17, kUnd = 0x1B;

constexpr Register kRegisters[] = {
    {"r0", 0, 0, 0},   {"r1", 1, 0, 1},   {"r2", 2, 0, 2},     {"r3", 3, 0, 3},
    {"r4", 4, 0, 4},   {"r5", 5, 0, 5},   {"r6", 6, 0, 6},     {"r7", 7, 0, 7},
    {"r8", 8, 0, 8},   {"r9", 9, 0, 9},   {"r10", 10, 0, 10},  {"r11", 11, 0, 11},
    {"r12", 12, 0, 12}, {"sp", 13, 0, 13}, {"lr", 14, 0, 14},  {"pc", 15, 0, 15},
    {"cpsr", 25, 0, kCpsr},
    {"r8_fiq", 26, kFiq, 8},   {"r9_fiq", 27, kFiq, 9},   {"r10_fiq", 28, kFiq, 10},
    {"r11_fiq", 29, kFiq, 11}, {"r12_fiq", 30, kFiq, 12}, {"sp_fiq", 31, kFiq, 13},
    {"lr_fiq", 32, kFiq, 14},  {"spsr_fiq", 33, kFiq, kSpsr},
    {"sp_irq", 34, kIrq, 13},  {"lr_irq", 35, kIrq, 14},  {"spsr_irq", 36, kIrq, kSpsr},
    {"sp_svc", 37, kSvc, 13},  {"lr_svc", 38, kSvc, 14},  {"spsr_svc", 39, kSvc, kSpsr},
    {"sp_abt", 40, kAbt, 13},  {"lr_abt", 41, kAbt, 14},  {"spsr_abt", 42, kAbt, kSpsr},
    {"sp_und", 43, kUnd, 13},  {"lr_und", 44, kUnd, 14},  {"spsr_und", 45, kUnd, kSpsr},
    // User and System mode share one bank; seen from an exception mode it
    // is the interrupted code's.
    {"r8_usr", 46, 0x1F, 8},   {"r9_usr", 47, 0x1F, 9},   {"r10_usr", 48, 0x1F, 10},
    {"r11_usr", 49, 0x1F, 11}, {"r12_usr", 50, 0x1F, 12}, {"sp_usr", 51, 0x1F, 13},
    {"lr_usr", 52, 0x1F, 14},
};

std::string buildXml() {
  std::string x =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
      "<target version=\"1.0\">\n<architecture>arm</architecture>\n"
      "<feature name=\"org.gnu.gdb.arm.core\">\n";
  bool banked = false;
  for (const Register& r : kRegisters) {
    if (r.mode != 0 && !banked) {
      x += "</feature>\n<feature name=\"lpc-sim.arm.banked\">\n";
      banked = true;
    }
    const char* type = r.regnum == kSpRegnum ? "data_ptr" : r.regnum == kPcRegnum ? "code_ptr" : "uint32";
    x += "<reg name=\"" + std::string(r.name) + "\" bitsize=\"32\" regnum=\"" +
         std::to_string(r.regnum) + "\" type=\"" + type + "\"";
    if (r.mode != 0) x += " group=\"banked\"";
    x += "/>\n";
  }
  return x + "</feature>\n</target>\n";
}

}  // namespace

std::span<const Register> registers() { return kRegisters; }

const Register* registerByNumber(unsigned regnum) {
  for (const Register& r : kRegisters)
    if (r.regnum == regnum) return &r;
  return nullptr;
}

const std::string& targetXml() {
  static const std::string xml = buildXml();
  return xml;
}

}  // namespace sim::gdb
