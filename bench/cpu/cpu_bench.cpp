// Runs the cross-built test program (Thumb with ARM inner loops, libgcc
// division, interworking calls) from zero-wait memory and prints simulated
// MHz: CPU cycles per host second. The player needs 67.7376.
//
//   cpu_bench [seconds] [path/to/cpu_guest.elf]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/cpu/elf.h"
#include "sim/cpu/flat_core.h"

namespace {

using Clock = std::chrono::steady_clock;
using sim::cpu::Core;
using sim::cpu::Elf;
using sim::cpu::FlatBus;

struct Result {
  double mhz;
  double mips;
};

// Runs for about `seconds` of host time in slices of a scheduler's length.
Result measure(const Elf& elf, double seconds, bool profiled) {
  FlatBus bus(0x10000);
  for (const auto& s : elf.segments())
    std::copy(s.bytes.begin(), s.bytes.end(), bus.data() + s.addr);
  // roundLimit lives in .data, loaded from ROM at start-up: 0 runs forever.
  uint32_t limit = elf.byName("roundLimit")->start() - 0x8000 +
                   elf.byName("__data_load")->value;
  bus.poke32(limit, 0);
  Core<FlatBus> cpu(bus);
  sim::cpu::Profiler prof(elf.functions());
  if (profiled) cpu.attachProfiler(&prof);
  cpu.reset();
  constexpr uint64_t kSlice = 20000;  // a typical gap between chip events
  auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    for (int i = 0; i < 500; ++i) {
      uint64_t deadline = cpu.cycles() + kSlice;
      cpu.run(deadline);
    }
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return {static_cast<double>(cpu.cycles()) / elapsed / 1e6,
          static_cast<double>(cpu.instructions()) / elapsed / 1e6};
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
#ifdef CPU_GUEST_DIR
  std::string path = std::string(CPU_GUEST_DIR) + "/cpu_guest.elf";
#else
  std::string path = "cpu_guest.elf";
#endif
  if (argc > 2) path = argv[2];
  Elf elf;
  std::string error;
  if (!elf.load(path, error)) {
    std::fprintf(stderr, "cpu_bench: %s\n", error.c_str());
    return 1;
  }
  Result plain = measure(elf, seconds, false);
  std::printf("core, no hooks:      %7.1f simulated MHz (%6.1f MIPS, %.1fx 67.7376 MHz)\n",
              plain.mhz, plain.mips, plain.mhz / 67.7376);
  Result prof = measure(elf, seconds, true);
  std::printf("core, profiler on:   %7.1f simulated MHz (%6.1f MIPS)\n", prof.mhz,
              prof.mips);
  return plain.mhz >= 135.0 ? 0 : 2;
}
