// The battery on AD0.7 through the board's divider: two equal resistors,
// so the pin sees half the battery voltage, against VREF = 3.3 V. A raw
// 10-bit reading can be set instead of a voltage.
#pragma once

#include <cmath>
#include <cstdint>

namespace sim {

class Battery {
 public:
  static constexpr double kDivider = 0.5;
  static constexpr double kVref = 3.3;
  static constexpr unsigned kChannel = 7;

  void setVolts(double v) { raw_ = fromVolts(v); }
  void setRaw(unsigned raw) { raw_ = raw > 1023 ? 1023 : raw; }
  unsigned raw() const { return raw_; }
  // The A/D reading of a battery at `v` volts, clamped to 0..1023.
  static unsigned fromVolts(double v) {
    double r = std::floor(v * kDivider / kVref * 1024.0);
    return r < 0 ? 0 : r > 1023 ? 1023 : static_cast<unsigned>(r);
  }

 private:
  unsigned raw_ = fromVolts(4.2);  // a charged single Li-ion cell
};

}  // namespace sim
