// A/D converter at 0xE0034000. A conversion started by AD0CR takes
// CLKS clocks (11 for 10 bits down to 4 for 3 bits) of the A/D clock
// PCLK / (CLKDIV + 1); its result lands in AD0GDR and AD0DRn with DONE set
// (and OVERRUN if DONE was still set), bits 15..6 holding the reading.
// Burst mode converts the selected channels in turn, lowest first.
#pragma once

#include <array>
#include <cstdint>

#include "sim/chip/peripheral.h"
#include "sim/chip/scb.h"

namespace sim {

class Adc : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0xE0034000;
  static constexpr unsigned kVicSource = 18;

  Adc(Scheduler& sched, const Scb& scb, InterruptLines& irq);
  void setInputs(AnalogInputs* inputs) { inputs_ = inputs; }

  uint32_t read(uint32_t offset, unsigned bytes, Cycle now) override;
  void write(uint32_t offset, unsigned bytes, uint32_t value, Cycle now) override;
  bool decodes(uint32_t offset) const override;

  // Length of one conversion with the current AD0CR, in CPU clocks.
  Cycle conversionCycles() const;

 private:
  static void onDone(void* ctx, Cycle when);
  void start(unsigned channel, Cycle now);
  unsigned nextBurstChannel() const;
  void updateIrq();

  Scheduler& sched_;
  const Scb& scb_;
  InterruptLines& irq_;
  AnalogInputs* inputs_ = nullptr;
  int slot_;
  uint32_t cr_ = 1;  // channel 0 selected at reset
  uint32_t gdr_ = 0, inten_ = 0x100;
  std::array<uint32_t, 8> dr_{};
  unsigned converting_ = 0;  // channel of the conversion in flight
  bool busy_ = false;
};

}  // namespace sim
