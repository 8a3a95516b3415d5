// A flat little-endian memory with fixed wait states and an unmapped hole
// above its end: the bus of the core's tests and benchmark.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace sim::cpu {

class FlatBus {
 public:
  explicit FlatBus(uint32_t size) : mem_(size, 0) {}

  bool fault = false;
  unsigned nWait = 0;  // extra cycles of a non-sequential access
  unsigned sWait = 0;  // extra cycles of a sequential access
  uint64_t fetches = 0, nCycles = 0, sCycles = 0;

  uint32_t fetch(uint32_t addr, unsigned bytes, bool seq, uint64_t& now) {
    ++fetches;
    return access(addr, bytes, seq, now, nullptr);
  }
  uint32_t read(uint32_t addr, unsigned bytes, bool seq, uint64_t& now) {
    return access(addr, bytes, seq, now, nullptr);
  }
  void write(uint32_t addr, unsigned bytes, uint32_t value, bool seq,
             uint64_t& now) {
    access(addr, bytes, seq, now, &value);
  }

  uint32_t size() const { return static_cast<uint32_t>(mem_.size()); }
  uint8_t* data() { return mem_.data(); }
  uint32_t peek32(uint32_t a) const {
    uint32_t v = 0;
    if (a + 4 <= mem_.size()) std::memcpy(&v, &mem_[a], 4);
    return v;
  }
  void poke32(uint32_t a, uint32_t v) {
    if (a + 4 <= mem_.size()) std::memcpy(&mem_[a], &v, 4);
  }
  void poke16(uint32_t a, uint16_t v) {
    if (a + 2 <= mem_.size()) std::memcpy(&mem_[a], &v, 2);
  }

 private:
  uint32_t access(uint32_t addr, unsigned bytes, bool seq, uint64_t& now,
                  const uint32_t* store) {
    now += 1 + (seq ? sWait : nWait);
    ++(seq ? sCycles : nCycles);
    addr &= ~(bytes - 1);  // the memory ignores the low address bits
    if (addr >= mem_.size() || mem_.size() - addr < bytes) {
      fault = true;
      return 0;
    }
    uint8_t* p = &mem_[addr];
    if (store != nullptr) {
      std::memcpy(p, store, bytes);
      return 0;
    }
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
  }

  std::vector<uint8_t> mem_;
};

}  // namespace sim::cpu
