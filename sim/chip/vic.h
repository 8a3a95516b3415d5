// Vectored interrupt controller at 0xFFFFF000: 32 sources, 16 vectored slots
// (slot 0 highest), a default vector for the rest, FIQ selection. Reading
// VICVectAddr marks the presented interrupt in service, which masks it and
// everything of lower priority from IRQ until VICVectAddr is written.
#pragma once

#include <array>
#include <cstdint>

#include "sim/chip/peripheral.h"

namespace sim {

class Vic : public Peripheral, public InterruptLines {
 public:
  static constexpr uint32_t kBase = 0xFFFFF000;
  static constexpr uint32_t kSize = 0x1000;
  using Output = void (*)(void* ctx, bool asserted);

  uint32_t read(uint32_t offset, unsigned bytes, Cycle now) override;
  void write(uint32_t offset, unsigned bytes, uint32_t value, Cycle now) override;
  bool decodes(uint32_t offset) const override;
  void setSource(unsigned source, bool asserted) override;

  // The core's nIRQ and nFIQ inputs, called on every change.
  void setIrqOutput(Output fn, void* ctx) { irqOut_ = fn; irqCtx_ = ctx; }
  void setFiqOutput(Output fn, void* ctx) { fiqOut_ = fn; fiqCtx_ = ctx; }
  bool irq() const { return irq_; }
  bool fiq() const { return fiq_; }
  uint32_t raw() const { return lines_ | soft_; }

 private:
  static constexpr unsigned kDefaultLevel = 16;
  // Priority of the highest pending IRQ: slot number, 16 for a non-vectored
  // one, 17 for none.
  unsigned pendingLevel() const;
  void update();

  uint32_t lines_ = 0, soft_ = 0, select_ = 0, enable_ = 0, protection_ = 0;
  uint32_t vectAddr_ = 0, defVectAddr_ = 0;
  std::array<uint32_t, 16> slotAddr_{};
  std::array<uint32_t, 16> slotCntl_{};
  // Levels in service, innermost last; a read pushes, a write pops.
  std::array<uint8_t, 18> inService_{};
  unsigned depth_ = 0;
  bool irq_ = false, fiq_ = false;
  Output irqOut_ = nullptr, fiqOut_ = nullptr;
  void* irqCtx_ = nullptr;
  void* fiqCtx_ = nullptr;
};

}  // namespace sim
