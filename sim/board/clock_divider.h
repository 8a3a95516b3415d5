// The board's clock divider: a 9-bit binary counter N clocked by the rising
// edges of the DAC system clock on P0.30. Its outputs:
// - bit clock = N bit 2: system clock / 8, 32 periods per output frame; to
//   CAP2.1 (P0.28), SCK0 (P0.4) and the DAC;
// - frame reference = N bit 8: it changes level once per frame (every 256
//   system-clock periods, so both of its edges mark a frame boundary; as a
//   square wave it is system clock / 512), to CAP2.2 (P0.29).
// A frame starts at N = 0 mod 256; the frame reference edge there coincides
// with a falling edge of the bit clock. The counter's power-up value is drawn
// from a seed, so the firmware must align TIMER2 to it.
//
// The input is either TIMER3's match output 3 (MAT3.3 selected on P0.30) or a
// level set by hand (P0.30 as a general-purpose pin): the System calls
// followTimer() or holdLevel() as P0.30's function and output change. Nothing
// runs per edge: counts, levels and edge times are arithmetic on the number M
// of input rising edges, kept as a base count plus a periodic waveform. A
// hand toggle is O(1).
//
// The divider is also TIMER2's view of its capture pins (TimerInputs): CAP2.1
// is the bit clock and CAP2.2 the frame reference, each connected only while
// its pin has the capture function (call pinsChanged() after a PINSEL
// write). A pin that is connected again does not make an edge by itself.
// It also frames SPI0 (SpiSlaveBus, below).
#pragma once

#include <cstdint>

#include "sim/chip/peripheral.h"
#include "sim/chip/spi0.h"
#include "sim/chip/timer.h"

namespace sim {

class ClockDivider final : public TimerInputs, public SpiSlaveBus {
 public:
  static constexpr unsigned kSysclkPin = 30;   // MAT3.3 / hand-toggled
  static constexpr unsigned kBitClockPin = 28; // CAP2.1 (function 2)
  static constexpr unsigned kFramePin = 29;    // CAP2.2 (function 2)
  static constexpr unsigned kCapBitClock = 1, kCapFrame = 2;
  static constexpr unsigned kCounterSize = 512;
  static constexpr unsigned kFrameCounts = 256;  // input periods per frame
  using Listener = void (*)(void* ctx, Cycle now);

  // `sysclkTimer` is TIMER3, whose MAT3.3 output the divider follows; the
  // divider installs itself as that timer's output listener.
  ClockDivider(PinState& pins, Timer& sysclkTimer, uint64_t seed);

  // P0.30 now carries MAT3.3.
  void followTimer(Cycle now);
  // P0.30 is a general-purpose pin at `level`; a low-to-high change is one
  // input edge.
  void holdLevel(bool level, Cycle now);
  // PINSEL changed: re-reads which capture inputs are connected.
  void pinsChanged(Cycle now);
  // Board fault: the frame reference never changes (for the firmware's
  // "no sync" path).
  void setFrameReferenceStuck(bool stuck, Cycle now);
  // Called whenever the outputs' future changes (a new input waveform, a
  // hand edge, a pin function change): TIMER2's inputsChanged, SPI0's
  // clockChanged. At most four.
  void addListener(Listener fn, void* ctx);

  unsigned powerUpPhase() const { return phase_; }
  // Counter value N at t (t no earlier than the last change).
  unsigned counter(Cycle t);
  bool bitClock(Cycle t) { return (counter(t) >> 2) & 1; }
  bool frameReference(Cycle t) { return !stuck_ && ((counter(t) >> 8) & 1); }
  // Input rising edges since power-up, up to and including t.
  uint64_t inputEdges(Cycle t);
  // Time of the first input edge after `after` that brings N to a value
  // = r (mod q), q a power of two up to 512; kNever when the input is not
  // running periodically.
  Cycle timeOfCounter(unsigned r, unsigned q, Cycle after);

  // TimerInputs (CAP2.0..3 of TIMER2; CAP2.0 and CAP2.3 never change).
  uint64_t edges(unsigned cap, unsigned kinds, Cycle t) override;
  bool lastEdge(unsigned cap, unsigned kinds, Cycle t, unsigned countCap, unsigned countKinds,
                Cycle& when, uint64_t& countBefore) override;
  Cycle timeOfEdge(unsigned cap, unsigned kinds, uint64_t n) override;

  // SpiSlaveBus: the board holds SSEL0 low for the first half of every frame
  // (N = 0..127 mod 256) and clocks SCK0 with the bit clock, which rises at
  // N = 4 mod 8 and falls at N = 0 mod 8; a falling edge that coincides with
  // SSEL0 falling is not a sampling edge. So a 16-bit transfer sampled on
  // rising edges ends at N = 124, one per frame.
  Window nextWindow(unsigned bits, bool sampleOnRising, Cycle after) override;

 private:
  void rebase(Cycle now);
  void notify(Cycle now);
  Cycle timeOfInputEdge(uint64_t m) const;
  uint64_t rawEdges(unsigned cap, unsigned kinds, uint64_t m) const;
  bool connected(unsigned cap) const { return cap == kCapBitClock ? capBit_ : cap == kCapFrame ? capFrame_ : false; }
  static void onTimerOutput(void* ctx, Cycle now);

  PinState& pins_;
  Timer& timer_;
  unsigned phase_;
  bool following_ = false;
  bool level_ = false;    // hand level while not following
  bool stuck_ = false;
  bool capBit_ = false, capFrame_ = false;
  uint64_t offset_[8] = {};  // per pin and kind: edges lost while disconnected
  uint64_t frozen_[8] = {};

  // Input rising edges: baseM_ up to baseT_, then at first_ + k * period_.
  Cycle baseT_ = 0;
  uint64_t baseM_ = 0;
  Cycle lastEdgeT_ = 0;  // time of edge number baseM_
  Cycle first_ = kNever, period_ = 0;
  // The last (t - first_) / period_ worked out, with what it was worked from.
  Cycle memoT_ = kNever, memoFirst_ = kNever, memoPeriod_ = 0;
  uint64_t memoK_ = 0;

  struct Sub { Listener fn; void* ctx; };
  Sub subs_[4] = {};
  int nsubs_ = 0;
};

}  // namespace sim
