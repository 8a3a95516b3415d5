// The sample interrupt on the simulator: cycles from the IRQ being taken to
// the return into the interrupted code, through the IRQ vector's
// LDR PC,[PC,#-0xFF0] and the VIC's slot 3, MAM fully on.
// Prints one line per figure: name, value, limit.
#include <cstdio>
#include <cstdlib>

#include "bench/harness/target.h"

namespace {

constexpr uint32_t kVic = 0xFFFFF000;
constexpr uint32_t kSpi0Source = 10;
constexpr uint32_t kLoop = 0x40001F00;  // the interrupted code: b .
constexpr uint32_t kRing = 0x40000C02;

// One interrupt into `handler`, from the request to the return.
uint64_t oneInterrupt(bench::Target& t, const char* handler) {
  auto& core = t.core();
  t.write32(kVic + 0x100 + 4 * 3, t.sym(handler));          // VICVectAddr3
  t.write32(kVic + 0x200 + 4 * 3, 0x20 | kSpi0Source);      // VICVectCntl3
  t.write32(kVic + 0x010, 1u << kSpi0Source);               // VICIntEnable
  core.reset();
  core.setBankedReg(0x12, 13, bench::kIrqStack);
  core.setCpsr(0x1F | 0x40);  // System, IRQ enabled
  core.setReg(13, bench::kSystemStack);
  core.setReg(15, kLoop);
  core.step();  // in the loop
  t.write32(kVic + 0x018, 1u << kSpi0Source);               // VICSoftInt
  bench::InstructionTrace trace(core);
  if (std::getenv("BENCH_TRACE")) trace.start();
  const uint64_t start = core.cycles();
  for (int i = 0; i < 200; ++i) {
    core.step();
    if (core.pc() == kLoop && core.mode() == 0x1F) break;
  }
  const uint64_t taken = core.cycles() - start;
  trace.stop();
  t.write32(kVic + 0x01C, 1u << kSpi0Source);               // VICSoftIntClear
  return taken;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Target t;
  if (!t.load(bench::imagePath(argc, argv, PLAYER_ELF))) return 1;
  t.put32(kLoop, 0xEAFFFFFE);
  const uint32_t ring = t.sym("audioRing");  // buffer, play, mix, size
  t.put32(ring, kRing);
  t.put32(ring + 4, 2);
  t.put16(ring + 12, 512);
  // The loop's own instruction runs in each measurement: take it off.
  const uint64_t play = oneInterrupt(t, "DAC_ISR");
  const uint64_t silent = oneInterrupt(t, "DAC_Silent_ISR");
  std::printf("sample interrupt: DAC_ISR, entry to return\t%llu\t60\n", static_cast<unsigned long long>(play));
  std::printf("sample interrupt: DAC_Silent_ISR, entry to return\t%llu\t-\n",
              static_cast<unsigned long long>(silent));
  std::printf("sample interrupt: DAC_ISR share of a 1,536-cycle frame (%%)\t%.2f\t4\n", 100.0 * play / 1536.0);
  return 0;
}
