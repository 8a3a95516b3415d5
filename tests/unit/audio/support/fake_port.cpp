// The fake port: fw::chip::port over a register file and test hooks.
#include "tests/unit/audio/support/fake_port.h"

#include "firmware/chip/lpc2103.h"

namespace fake {
namespace {
Port thePort;
alignas(4) uint8_t heap[5120];
}  // namespace

Port& port() { return thePort; }
Port& reset() {
  thePort = Port{};
  return thePort;
}
uint32_t& Port::pins() { return regs[fw::chip::FIOPIN.addr]; }
std::vector<uint32_t> Port::writesTo(uint32_t addr) const {
  std::vector<uint32_t> out;
  for (const Access& a : log)
    if (a.write && a.addr == addr) out.push_back(a.value);
  return out;
}

}  // namespace fake

namespace fw::chip::port {
using fake::thePort;

uint32_t read(uint32_t addr, unsigned) {
  auto hook = thePort.onRead.find(addr);
  const uint32_t v = hook != thePort.onRead.end() ? hook->second() : thePort.regs[addr];
  if (thePort.logging) thePort.log.push_back({addr, false, v});
  return v;
}

void write(uint32_t addr, unsigned, uint32_t value) {
  if (thePort.logging) thePort.log.push_back({addr, true, value});
  auto hook = thePort.onWrite.find(addr);
  if (hook != thePort.onWrite.end()) return hook->second(value);
  if (addr == FIOSET.addr) thePort.regs[FIOPIN.addr] |= value;
  else if (addr == FIOCLR.addr) thePort.regs[FIOPIN.addr] &= ~value;
  else thePort.regs[addr] = value;
}

void setVector(uint32_t addr, Isr handler) {
  if (thePort.logging) thePort.log.push_back({addr, true, 0xFEEDu});
  thePort.vectors[addr] = handler;
}
Isr vector(uint32_t addr) { return thePort.vectors[addr]; }
void relax() {
  if (thePort.onRelax) thePort.onRelax();
}
uint32_t busAddress(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
uint8_t* heapBegin() { return fake::heap; }
uint8_t* heapEnd() { return fake::heap + sizeof fake::heap; }
}  // namespace fw::chip::port
