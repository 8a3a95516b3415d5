// The one register-access layer of the firmware. On the target a register is
// an inline volatile access; on the host each access calls the simulator's
// chip models (sim/port), which advance simulated time and deliver interrupts
// at that point. This is the only file of the firmware that knows the build.
#pragma once

#include <cstdint>
#include <type_traits>

namespace fw::chip {

// A memory-mapped register of width T at a fixed bus address.
template <typename T>
struct Reg {
  uint32_t addr;
};
using Reg32 = Reg<uint32_t>;
using Reg16 = Reg<uint16_t>;
using Reg8 = Reg<uint8_t>;

// An interrupt handler as the VIC's vector registers hold it.
using Isr = void (*)();

#if defined(__arm__)

template <typename T>
inline T read(Reg<T> r) {
  return *reinterpret_cast<volatile T*>(r.addr);
}
template <typename T>
inline void write(Reg<T> r, std::type_identity_t<T> v) {
  *reinterpret_cast<volatile T*>(r.addr) = v;
}
inline void setVector(Reg32 r, Isr handler) {
  write(r, reinterpret_cast<uint32_t>(handler));
}
inline Isr vector(Reg32 r) { return reinterpret_cast<Isr>(read(r)); }
// Busy-waits that only read RAM call this; on the target time passes anyway.
inline void relax() { asm volatile("" ::: "memory"); }
// The address the chip's bus sees for a firmware object (heap maps print it).
inline uint32_t busAddress(const void* p) { return reinterpret_cast<uint32_t>(p); }
}  // namespace fw::chip
extern "C" uint8_t _stack[];  // link symbol: first byte above the stack area
namespace fw::chip {
// The heap: from the top of the stacks to the end of RAM.
inline uint8_t* heapBegin() { return _stack; }
inline uint8_t* heapEnd() { return reinterpret_cast<uint8_t*>(0x40002000u); }

#else

namespace port {
uint32_t read(uint32_t addr, unsigned bytes);
void write(uint32_t addr, unsigned bytes, uint32_t value);
void setVector(uint32_t addr, Isr handler);
Isr vector(uint32_t addr);
void relax();
uint32_t busAddress(const void* p);
uint8_t* heapBegin();
uint8_t* heapEnd();
}  // namespace port

template <typename T>
inline T read(Reg<T> r) {
  return static_cast<T>(port::read(r.addr, sizeof(T)));
}
template <typename T>
inline void write(Reg<T> r, std::type_identity_t<T> v) {
  port::write(r.addr, sizeof(T), v);
}
inline void setVector(Reg32 r, Isr handler) { port::setVector(r.addr, handler); }
inline Isr vector(Reg32 r) { return port::vector(r.addr); }
inline void relax() { port::relax(); }
inline uint32_t busAddress(const void* p) { return port::busAddress(p); }
// The heap: a static array of the target's size, owned by the port, whose bus
// addresses are the target's (0x40000C00 to 0x40002000).
inline uint8_t* heapBegin() { return port::heapBegin(); }
inline uint8_t* heapEnd() { return port::heapEnd(); }

#endif

template <typename T>
inline void setBits(Reg<T> r, std::type_identity_t<T> mask) {
  write(r, static_cast<T>(read(r) | mask));
}
template <typename T>
inline void clearBits(Reg<T> r, std::type_identity_t<T> mask) {
  write(r, static_cast<T>(read(r) & ~mask));
}
// r = (r & keep) | set, one read and one write.
template <typename T>
inline void modify(Reg<T> r, std::type_identity_t<T> keep, std::type_identity_t<T> set) {
  write(r, static_cast<T>((read(r) & keep) | set));
}

}  // namespace fw::chip
