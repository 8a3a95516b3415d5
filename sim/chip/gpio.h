// Port 0: the fast GPIO registers at 0x3FFFC000 (local bus) and the legacy
// ones at 0xE0028000 (peripheral bus), one set of pins behind both. SCS bit
// 0 selects which set drives the port; writes to the other set are ignored
// and it reads 0.
#pragma once

#include <array>
#include <cstdint>

#include "sim/chip/peripheral.h"
#include "sim/chip/pinsel.h"
#include "sim/chip/scb.h"

namespace sim {

class Gpio : public PinState {
 public:
  static constexpr uint32_t kFastBase = 0x3FFFC000;
  static constexpr uint32_t kFastSize = 0x20;
  static constexpr uint32_t kLegacyBase = 0xE0028000;

  Gpio(const Scb& scb, PinConnect& pins);

  void setBoard(BoardPins* board) { board_ = board; }
  // The model that drives `pin` while it is in `function` (1..3).
  void setDriver(unsigned pin, unsigned function, PinDriver* driver);

  unsigned function(unsigned pin) const override { return pins_.function(pin); }
  bool level(unsigned pin, Cycle now) override;
  bool isOutput(unsigned pin) const override { return gpioOutputs() >> pin & 1u; }

  // Register views; offsets from each set's base.
  uint32_t readFast(uint32_t offset, unsigned bytes, Cycle now);
  void writeFast(uint32_t offset, unsigned bytes, uint32_t value, Cycle now);
  uint32_t readLegacy(uint32_t offset, Cycle now);
  void writeLegacy(uint32_t offset, uint32_t value, Cycle now);

  uint32_t dir() const { return dir_; }
  uint32_t latch() const { return latch_; }

  // The legacy set as a peripheral-bus block.
  class Legacy : public Peripheral {
   public:
    explicit Legacy(Gpio& g) : g_(g) {}
    uint32_t read(uint32_t offset, unsigned, Cycle now) override { return g_.readLegacy(offset, now); }
    void write(uint32_t offset, unsigned, uint32_t v, Cycle now) override { g_.writeLegacy(offset, v, now); }
    bool decodes(uint32_t offset) const override { return offset < 0x10; }
   private:
    Gpio& g_;
  };
  Legacy& legacy() { return legacy_; }

  // The fast set as a local-bus block.
  class Fast : public Peripheral {
   public:
    explicit Fast(Gpio& g) : g_(g) {}
    uint32_t read(uint32_t offset, unsigned bytes, Cycle now) override { return g_.readFast(offset, bytes, now); }
    void write(uint32_t offset, unsigned bytes, uint32_t v, Cycle now) override {
      g_.writeFast(offset, bytes, v, now);
    }
    bool decodes(uint32_t offset) const override {
      return offset < kFastSize && (offset & ~3u) != 0x04 && (offset & ~3u) != 0x08 && (offset & ~3u) != 0x0C;
    }
   private:
    Gpio& g_;
  };
  Fast& fast() { return fast_; }

 private:
  static void onFunctionChange(void* ctx, uint32_t changed, uint32_t oldPeripheral, Cycle now);
  uint32_t gpioOutputs() const { return dir_ & ~pins_.peripheralPins(); }
  uint32_t pinLevels(Cycle now);
  // Sets DIR and the output latch, telling the board of every output that
  // changed level or direction.
  void apply(uint32_t dir, uint32_t latch, Cycle now);
  void notify(uint32_t oldOut, uint32_t oldLevels, Cycle now);

  const Scb& scb_;
  PinConnect& pins_;
  BoardPins* board_ = nullptr;
  Legacy legacy_{*this};
  Fast fast_{*this};
  uint32_t dir_ = 0, mask_ = 0, latch_ = 0;
  std::array<std::array<PinDriver*, 3>, 32> drivers_{};
  uint32_t driven_ = 0;  // pins with any driver
};

}  // namespace sim
