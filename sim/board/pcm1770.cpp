#include "sim/board/pcm1770.h"

namespace sim {

void Pcm1770::latchChanged(bool level, Cycle now) {
  if (level == latch_) return;
  latch_ = level;
  if (!level) {
    shift_ = 0;
    shifted_ = 0;
    return;
  }
  if (shifted_ == 0) return;
  unsigned index = (shift_ >> 8) & 0xFF;
  if (shifted_ < 16 || index < 1 || index > 4) {
    ++ignored_;
    return;
  }
  uint8_t value = uint8_t(shift_);
  regs_[index - 1] = value;
  writes_.push_back({uint8_t(index), value, now});
}

void Pcm1770::controlBits(uint16_t bits, unsigned count, Cycle when) {
  (void)when;
  if (latch_ || count == 0) return;
  uint32_t mask = count >= 16 ? 0xFFFF : (1u << count) - 1;
  shift_ = ((shift_ << count) | (bits & mask)) & 0xFFFF;
  shifted_ += count;
}

void Pcm1770::audioWord(uint16_t word, Cycle when) {
  if (!enabled_) return;
  ++frames_;
  if (sink_) sink_(sinkCtx_, int16_t(word), when);
}

}  // namespace sim
