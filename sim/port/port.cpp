#include "sim/port/port.h"

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "firmware/chip/reg.h"

namespace sim::port {
namespace {
using fw::chip::Isr;
constexpr uint32_t kVicVectAddr = 0xFFFFF030;

struct State {
  std::unique_ptr<System> system;
  Cycle now = 0;
  std::vector<Isr> handlers;
  bool inHandler = false;
  uint64_t taken = 0, stray = 0, unmapped = 0;
  std::set<uint32_t> warned;
};

State& state() {
  static State s;
  return s;
}

void onUnmapped(void*, const Lpc2103::Unmapped& a) {
  State& s = state();
  ++s.unmapped;
  if (s.warned.insert(a.addr).second)
    std::fprintf(stderr, "sim::port: %s of %u bytes at unmapped address 0x%08X\n",
                 a.write ? "write" : "read", a.bytes, a.addr);
}

void build(const System::Options& options) {
  State& s = state();
  s.system = std::make_unique<System>(options);
  s.system->chip().setUnmappedHandler(&onUnmapped, nullptr);
  s.now = 0;
  s.handlers.clear();
  s.inHandler = false;
  s.taken = s.stray = s.unmapped = 0;
  s.warned.clear();
}

Lpc2103& chip() { return system().chip(); }

uint32_t busRead(uint32_t addr, unsigned bytes) {
  State& s = state();
  s.now += kAccessCycles;
  chip().scheduler().runDue(s.now);
  uint64_t t = s.now;
  uint32_t v = chip().read(addr, bytes, false, t);
  chip().fault = false;
  return v;
}

void busWrite(uint32_t addr, unsigned bytes, uint32_t value) {
  State& s = state();
  s.now += kAccessCycles;
  chip().scheduler().runDue(s.now);
  uint64_t t = s.now;
  chip().write(addr, bytes, value, false, t);
  chip().fault = false;
}

Isr handlerFor(uint32_t token) {
  State& s = state();
  if (token < kTokenBase || (token - kTokenBase) % 4) return nullptr;
  size_t i = (token - kTokenBase) / 4;
  return i < s.handlers.size() ? s.handlers[i] : nullptr;
}

void takeInterrupt() {
  State& s = state();
  if (s.inHandler || !chip().vic().irq()) return;
  s.inHandler = true;
  Isr h = handlerFor(busRead(kVicVectAddr, 4));
  if (h) {
    ++s.taken;
    h();
  } else {
    ++s.stray;
  }
  s.inHandler = false;
}

uint32_t tokenFor(Isr handler) {
  State& s = state();
  if (!handler) return 0;
  for (size_t i = 0; i < s.handlers.size(); ++i)
    if (s.handlers[i] == handler) return kTokenBase + static_cast<uint32_t>(4 * i);
  s.handlers.push_back(handler);
  return kTokenBase + static_cast<uint32_t>(4 * (s.handlers.size() - 1));
}

alignas(8) uint8_t heap[kHeapSize];
}  // namespace

void reset(const System::Options& options) { build(options); }

System& system() {
  State& s = state();
  if (!s.system) build({});
  return *s.system;
}

Cycle now() { return state().now; }

void advance(Cycle cycles) {
  State& s = state();
  system();
  s.now += cycles;
  chip().scheduler().runDue(s.now);
  takeInterrupt();
}

uint64_t interruptsTaken() { return state().taken; }
uint64_t strayInterrupts() { return state().stray; }
uint64_t unmappedAccesses() { return state().unmapped; }

}  // namespace sim::port

namespace fw::chip::port {
namespace sp = sim::port;

uint32_t read(uint32_t addr, unsigned bytes) {
  uint32_t v = sp::busRead(addr, bytes);
  sp::takeInterrupt();
  return v;
}

void write(uint32_t addr, unsigned bytes, uint32_t value) {
  sp::busWrite(addr, bytes, value);
  sp::takeInterrupt();
}

void setVector(uint32_t addr, Isr handler) { write(addr, 4, sp::tokenFor(handler)); }

Isr vector(uint32_t addr) { return sp::handlerFor(read(addr, 4)); }

void relax() { sp::advance(sp::kRelaxCycles); }

uint32_t busAddress(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  if (b >= sp::heap && b <= sp::heap + sp::kHeapSize)
    return sp::kHeapBus + static_cast<uint32_t>(b - sp::heap);
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

uint8_t* heapBegin() { return sp::heap; }
uint8_t* heapEnd() { return sp::heap + sp::kHeapSize; }

}  // namespace fw::chip::port
