// The board's SSP bus: what the SSP's frames reach. SCK1 must be on P0.14
// (function 2) for any device to see a clock. MOSI1 (P0.20, function 1)
// carries the frame; as a general-purpose pin every bit is its level. The
// card sees the frame while its chip select P0.21 is low: in its SSEL1
// function (the SSP holds it low for each frame) or as a general-purpose pin
// whose level is low at the frame's start; otherwise the card only counts
// the clocks. The DAC's control port sees every clocked frame (it shifts
// only while its latch is low). MISO1 (P0.19, function 1) returns what the
// card drives, or all ones from the board's pull-up when the card is not
// selected; without its function the SSP reads 0.
#pragma once

#include "sim/board/pcm1770.h"
#include "sim/board/sdcard.h"
#include "sim/chip/ssp.h"

namespace sim {

class SspBoardBus final : public SspDevice {
 public:
  static constexpr unsigned kSck1Pin = 14, kMiso1Pin = 19, kMosi1Pin = 20, kCardSelectPin = 21;
  // Either device may be null (no card inserted, no DAC).
  SspBoardBus(PinState& pins, SdCard* card, Pcm1770* dac) : pins_(pins), card_(card), dac_(dac) {}
  void setCard(SdCard* card) { card_ = card; }
  uint16_t exchange(uint16_t out, unsigned bits, Cycle start, Cycle end) override;

 private:
  PinState& pins_;
  SdCard* card_;
  Pcm1770* dac_;
};

}  // namespace sim
