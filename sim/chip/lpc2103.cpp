#include "sim/chip/lpc2103.h"

#include <algorithm>

namespace sim {

Lpc2103::Lpc2103() {
  flash_.fill(0xFF);
  attach(Scb::kBase, 0x4000, scb_);
  attach(PinConnect::kBase, 0x4000, pinsel_);
  attach(Gpio::kLegacyBase, 0x4000, gpio_.legacy());
  attach(Uart::kBase, 0x4000, uart_);
  attach(Adc::kBase, 0x4000, adc_);
  attach(Vic::kBase, Vic::kSize, vic_);
  attach(Gpio::kFastBase, 0x4000, gpio_.fast());
}

void Lpc2103::attach(uint32_t base, uint32_t size, Peripheral& block) {
  if (base >= kVpbBase && base < kVpbBase + kVpbSlots * kVpbSlot) {
    for (uint32_t a = base; a < base + size && a < kVpbBase + kVpbSlots * kVpbSlot; a += kVpbSlot)
      vpb_[(a - kVpbBase) / kVpbSlot] = {a & ~(kVpbSlot - 1), kVpbSlot, &block};
    return;
  }
  other_.push_back({base, size, &block});
}

void Lpc2103::loadFlash(std::span<const uint8_t> image, uint32_t offset) {
  for (size_t i = 0; i < image.size() && offset + i < kFlashSize; ++i) flash_[offset + i] = image[i];
  mam_.invalidate();
}

void Lpc2103::placeInRam(std::span<const uint8_t> contents, uint32_t runAddr) {
  const uint32_t at = runAddr - kRamBase;
  if (at >= kRamSize) return;
  const size_t n = std::min<size_t>(contents.size(), kRamSize - at);
  std::copy_n(contents.begin(), n, ram_.begin() + at);
}

bool Lpc2103::vectorsValid() const {
  uint32_t sum = 0;
  for (uint32_t a = 0; a < 32; a += 4) sum += load(flash_.data(), a, 4);
  return sum == 0;
}

Peripheral* Lpc2103::decode(uint32_t addr, uint32_t& offset, uint64_t& now) {
  if (addr >= kVpbBase && addr < kVpbBase + kVpbSlots * kVpbSlot) {
    const Range& r = vpb_[(addr - kVpbBase) / kVpbSlot];
    now += kVpbBaseCost + scb_.pclkDivisor();
    ++vpbAccesses_;
    offset = addr - r.base;
    return r.block && r.block->decodes(offset) ? r.block : nullptr;
  }
  for (const Range& r : other_)
    if (addr - r.base < r.size) {
      now += r.base == Vic::kBase ? kAhbCost : 1;
      offset = addr - r.base;
      return r.block->decodes(offset) ? r.block : nullptr;
    }
  now += 1;
  return nullptr;
}

void Lpc2103::report(uint32_t addr, unsigned bytes, bool write, bool isFetch, Cycle now) {
  fault = true;
  lastUnmapped_ = {addr, pcFn_ ? pcFn_(pcCtx_) : 0, bytes, write, isFetch, now};
  ++unmappedCount_;
  if (unmappedFn_) unmappedFn_(unmappedCtx_, lastUnmapped_);
}

uint32_t Lpc2103::slowRead(uint32_t addr, unsigned bytes, uint64_t& now, bool isFetch) {
  if (addr < 0x40) {
    if (scb_.memmap() == 2) {  // user RAM mode: the vectors come from SRAM
      now += 1;
      return load(ram_.data(), addr, bytes);
    }
    // Boot loader mode: the boot block's vectors, which this model lacks.
    now += 1;
    report(addr, bytes, false, isFetch, now);
    return 0;
  }
  uint32_t offset = 0;
  Peripheral* p = decode(addr, offset, now);
  if (!p) {
    report(addr, bytes, false, isFetch, now);
    return 0;
  }
  sched_.runDue(now);
  uint32_t value = p->read(offset & ~(bytes - 1), bytes, now);
  if (traceFn_) traceFn_(traceCtx_, addr, bytes, false, value, now);
  return value;
}

void Lpc2103::slowWrite(uint32_t addr, unsigned bytes, uint32_t value, uint64_t& now) {
  if (addr < kFlashSize) {
    // Flash is programmed only through the boot ROM's IAP calls; a store
    // has no effect.
    if (addr < 0x40 && scb_.memmap() == 2) store(ram_.data(), addr, bytes, value);
    now += 1;
    return;
  }
  uint32_t offset = 0;
  Peripheral* p = decode(addr, offset, now);
  if (!p) {
    report(addr, bytes, true, false, now);
    return;
  }
  sched_.runDue(now);
  p->write(offset & ~(bytes - 1), bytes, value, now);
  if (traceFn_) traceFn_(traceCtx_, addr, bytes, true, value, now);
}

}  // namespace sim
