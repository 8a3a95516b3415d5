// The PCM1770 DAC as the board wires it.
// Control port: MS = P0.23 (latch), MC = SCK1, MD = MOSI1. While MS is low
// the DAC shifts in MD on each MC rising edge, most significant bit first;
// on MS's rising edge the last 16 bits shifted are decoded as one word:
// bits 15..8 the register index, bits 7..0 the value. Fewer than 16 bits
// shifted, or an index other than 1..4, is ignored (counted in ignored()).
// Registers: 1 and 2 hold the output level of each channel in bits 5..0
// (and a mute bit in bit 7); 3 holds oversampling (bit 7), polarity
// inversion (bit 5), analog mixing (bit 4), de-emphasis (bit 3) and the
// audio format (bits 2..0); 4 is kept as written. Registers start at 0.
// Every decoded write is recorded with its time.
// Audio: P0.31 enables the DAC; every word SPI0 sends while it is enabled
// is one received frame and goes to the audio sink, which the front end
// writes as 16-bit mono at 44,100 Hz. Words sent while disabled are lost.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/chip/scheduler.h"

namespace sim {

class Pcm1770 {
 public:
  static constexpr unsigned kLatchPin = 23, kEnablePin = 31;
  struct RegisterWrite {
    uint8_t reg;
    uint8_t value;
    Cycle when;
  };
  using AudioSink = void (*)(void* ctx, int16_t sample, Cycle when);

  void setAudioSink(AudioSink fn, void* ctx) { sink_ = fn; sinkCtx_ = ctx; }
  // P0.23 changed level; the rising edge decodes the word.
  void latchChanged(bool level, Cycle now);
  // P0.31 changed level.
  void enableChanged(bool level, Cycle now) { (void)now; enabled_ = level; }
  // `count` bits (low bits of `bits`, most significant first) clocked on
  // MC/MD; taken only while the latch is low.
  void controlBits(uint16_t bits, unsigned count, Cycle when);
  // One word from SPI0's MISO0.
  void audioWord(uint16_t word, Cycle when);

  bool enabled() const { return enabled_; }
  uint8_t reg(unsigned index) const { return index >= 1 && index <= 4 ? regs_[index - 1] : 0; }
  unsigned level(unsigned channel) const { return reg(channel == 0 ? 1 : 2) & 0x3F; }
  unsigned format() const { return reg(3) & 7; }
  const std::vector<RegisterWrite>& writes() const { return writes_; }
  uint64_t framesReceived() const { return frames_; }
  uint64_t ignored() const { return ignored_; }

 private:
  bool latch_ = true;
  bool enabled_ = false;
  uint32_t shift_ = 0;
  unsigned shifted_ = 0;
  uint8_t regs_[4] = {};
  std::vector<RegisterWrite> writes_;
  AudioSink sink_ = nullptr;
  void* sinkCtx_ = nullptr;
  uint64_t frames_ = 0, ignored_ = 0;
};

}  // namespace sim
