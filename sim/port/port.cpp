// Interim host port: a plain register file, until the chip models take over.
#include <cstring>
#include <map>

#include "firmware/chip/reg.h"

namespace fw::chip::port {
namespace {
constexpr uint32_t kHeapBus = 0x40000C00;
constexpr uint32_t kHeapSize = 5120;
alignas(4) uint8_t heap[kHeapSize];
std::map<uint32_t, uint32_t> regs;
std::map<uint32_t, Isr> vectors;
}  // namespace

uint32_t read(uint32_t addr, unsigned) { return regs[addr]; }
void write(uint32_t addr, unsigned, uint32_t value) { regs[addr] = value; }
void setVector(uint32_t addr, Isr handler) { vectors[addr] = handler; }
Isr vector(uint32_t addr) { return vectors[addr]; }
void relax() {}
uint32_t busAddress(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  if (b >= heap && b <= heap + kHeapSize) return kHeapBus + static_cast<uint32_t>(b - heap);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
uint8_t* heapBegin() { return heap; }
uint8_t* heapEnd() { return heap + kHeapSize; }
}  // namespace fw::chip::port
