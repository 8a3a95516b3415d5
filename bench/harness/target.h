// The target image on the simulator's core and chip, for benchmarks that time
// one firmware function at a time: flash loaded from player.elf, the memory
// accelerator and the peripheral clock set up as systemInit leaves them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/board/system.h"
#include "sim/chip/core.h"
#include "sim/cpu/elf.h"

namespace bench {

using Core = sim::cpu::Core<sim::Lpc2103>;

// BENCH_TRACE's listing on standard error while started: each instruction's
// address and opcode, then the cycles it took.
class InstructionTrace {
 public:
  explicit InstructionTrace(Core& core) : core_(core) {}
  void start() { core_.setTraceHook(step, this); }
  void stop() {
    if (at_ != 0) std::fprintf(stderr, "\n");
    core_.setTraceHook(nullptr, nullptr);
    at_ = 0;
  }

 private:
  static void step(void* ctx, uint32_t pc, uint32_t opcode, bool thumb) {
    auto* t = static_cast<InstructionTrace*>(ctx);
    const uint64_t now = t->core_.cycles();
    if (t->at_ != 0) std::fprintf(stderr, "  +%llu\n", static_cast<unsigned long long>(now - t->at_));
    std::fprintf(stderr, "%08x %0*x", pc, thumb ? 4 : 8, opcode);
    t->at_ = now;
  }

  Core& core_;
  uint64_t at_ = 0;
};

inline constexpr uint32_t kRam = 0x40000000;
inline constexpr uint32_t kSystemStack = 0x40000BB4;
inline constexpr uint32_t kIrqStack = 0x40000BD8;
inline constexpr uint32_t kStop = 0x40001FF0;  // a return address nothing else uses

class Target {
 public:
  // Loads the image; false with a message on stderr.
  bool load(const std::string& path) {
    std::string error;
    if (!elf_.load(path, error)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
      return false;
    }
    for (const auto& s : elf_.segments()) {
      if (s.addr < sim::Lpc2103::kFlashSize) board_.chip().loadFlash(s.bytes, s.addr);
      board_.chip().placeInRam(s.bytes, s.runAddr);
    }
    write32(0xE01FC000, 2);  // MAMCR: fully enabled
    write32(0xE01FC004, 3);  // MAMTIM: 3 clocks at 67.7376 MHz
    write32(0xE01FC100, 1);  // VPBDIV: PCLK = CCLK
    write32(0xE01FC040, 1);  // MEMMAP: vectors from the user flash
    write32(0xE0070024, 63); // T2MR3, as audioInit sets it
    board_.setIrqOutput(irqLine, &core_);
    return true;
  }

  // The address of a firmware symbol (demangled name), 0 when missing.
  uint32_t sym(const char* name) const {
    const sim::cpu::Symbol* s = elf_.byName(name);
    return s ? s->start() : 0;
  }
  bool thumb(const char* name) const {
    const sim::cpu::Symbol* s = elf_.byName(name);
    return s && s->thumb();
  }

  uint8_t* ram(uint32_t addr) { return board_.chip().ram() + (addr - kRam); }
  void put32(uint32_t addr, uint32_t v) { std::memcpy(ram(addr), &v, 4); }
  void put16(uint32_t addr, uint16_t v) { std::memcpy(ram(addr), &v, 2); }
  void write32(uint32_t addr, uint32_t v) {
    uint64_t t = 0;
    board_.chip().write(addr, 4, v, false, t);
  }

  // Calls fn() in System mode and returns the cycles until it returned.
  // A call of `skip` returns at once (a stand-in for a callee not timed).
  uint64_t call(const char* fn, const char* skip = nullptr) {
    core_.clearBreakpoints();
    core_.reset();
    core_.setCpsr(0x1F | 0xC0 | (thumb(fn) ? sim::cpu::kThumbBit : 0));
    core_.setReg(13, kSystemStack);
    core_.setReg(14, kStop | 1);
    core_.setReg(15, sym(fn));
    core_.addBreakpoint(kStop);
    const uint32_t skipAt = skip ? sym(skip) : 0;
    if (skipAt) core_.addBreakpoint(skipAt);
    const uint64_t start = core_.cycles();
    for (int stops = 0; stops < 16; ++stops) {
      const uint64_t deadline = core_.cycles() + 50000000;
      core_.run(deadline);
      if (skipAt && core_.pc() == skipAt) {
        const uint32_t lr = core_.reg(14);
        core_.setCpsr((core_.cpsr() & ~sim::cpu::kThumbBit) | ((lr & 1) ? sim::cpu::kThumbBit : 0));
        core_.setReg(15, lr & ~1u);
        continue;
      }
      break;
    }
    return core_.cycles() - start;
  }

  Core& core() { return core_; }
  sim::System& board() { return board_; }

 private:
  static void irqLine(void* ctx, bool asserted) { static_cast<Core*>(ctx)->setIrq(asserted); }

  sim::cpu::Elf elf_;
  sim::System board_;
  Core core_{board_.chip()};
};

// The image: argv[1], else the arm build beside the sources.
inline std::string imagePath(int argc, char** argv, const char* fallback) {
  return argc > 1 ? argv[1] : fallback;
}

}  // namespace bench
