#include "sim/chip/vic.h"

namespace sim {
namespace {
constexpr uint32_t kIrqStatus = 0x000, kFiqStatus = 0x004, kRawIntr = 0x008;
constexpr uint32_t kIntSelect = 0x00C, kIntEnable = 0x010, kIntEnClr = 0x014;
constexpr uint32_t kSoftInt = 0x018, kSoftIntClear = 0x01C, kProtection = 0x020;
constexpr uint32_t kVectAddr = 0x030, kDefVectAddr = 0x034;
constexpr uint32_t kSlotAddr = 0x100, kSlotCntl = 0x200;
constexpr uint32_t kSlotEnable = 1u << 5;
}  // namespace

bool Vic::decodes(uint32_t offset) const {
  offset &= ~3u;
  if (offset <= kProtection || offset == kVectAddr || offset == kDefVectAddr) return true;
  return (offset >= kSlotAddr && offset < kSlotAddr + 64) ||
         (offset >= kSlotCntl && offset < kSlotCntl + 64);
}

unsigned Vic::pendingLevel() const {
  uint32_t active = raw() & enable_ & ~select_;
  if (!active) return kDefaultLevel + 1;
  for (unsigned s = 0; s < 16; ++s) {
    uint32_t c = slotCntl_[s];
    if ((c & kSlotEnable) && (active >> (c & 31u) & 1u)) return s;
  }
  return kDefaultLevel;
}

void Vic::update() {
  unsigned ceiling = depth_ ? inService_[depth_ - 1] : kDefaultLevel + 1;
  bool irq = pendingLevel() < ceiling;
  bool fiq = (raw() & enable_ & select_) != 0;
  if (irq != irq_) {
    irq_ = irq;
    if (irqOut_) irqOut_(irqCtx_, irq);
  }
  if (fiq != fiq_) {
    fiq_ = fiq;
    if (fiqOut_) fiqOut_(fiqCtx_, fiq);
  }
}

void Vic::setSource(unsigned source, bool asserted) {
  uint32_t bit = 1u << (source & 31u);
  uint32_t lines = asserted ? lines_ | bit : lines_ & ~bit;
  if (lines == lines_) return;
  lines_ = lines;
  update();
}

uint32_t Vic::read(uint32_t offset, unsigned, Cycle) {
  offset &= ~3u;
  switch (offset) {
    case kIrqStatus: return raw() & enable_ & ~select_;
    case kFiqStatus: return raw() & enable_ & select_;
    case kRawIntr: return raw();
    case kIntSelect: return select_;
    case kIntEnable: return enable_;
    case kSoftInt: return soft_;
    case kProtection: return protection_;
    case kDefVectAddr: return defVectAddr_;
    case kVectAddr: {
      unsigned level = pendingLevel();
      unsigned ceiling = depth_ ? inService_[depth_ - 1] : kDefaultLevel + 1;
      if (level >= ceiling) return vectAddr_;  // nothing new to present
      vectAddr_ = level < 16 ? slotAddr_[level] : defVectAddr_;
      if (depth_ < inService_.size()) inService_[depth_++] = static_cast<uint8_t>(level);
      update();
      return vectAddr_;
    }
    default:
      if (offset >= kSlotAddr && offset < kSlotAddr + 64) return slotAddr_[(offset - kSlotAddr) / 4];
      if (offset >= kSlotCntl && offset < kSlotCntl + 64) return slotCntl_[(offset - kSlotCntl) / 4];
      return 0;  // IntEnClr and SoftIntClear are write-only
  }
}

void Vic::write(uint32_t offset, unsigned, uint32_t value, Cycle) {
  offset &= ~3u;
  switch (offset) {
    case kIntSelect: select_ = value; break;
    case kIntEnable: enable_ |= value; break;
    case kIntEnClr: enable_ &= ~value; break;
    case kSoftInt: soft_ |= value; break;
    case kSoftIntClear: soft_ &= ~value; break;
    case kProtection: protection_ = value & 1u; break;
    case kDefVectAddr: defVectAddr_ = value; break;
    case kVectAddr:
      if (depth_) --depth_;  // the value written is ignored
      break;
    default:
      if (offset >= kSlotAddr && offset < kSlotAddr + 64) slotAddr_[(offset - kSlotAddr) / 4] = value;
      else if (offset >= kSlotCntl && offset < kSlotCntl + 64)
        slotCntl_[(offset - kSlotCntl) / 4] = value & 0x3Fu;
      else return;
  }
  update();
}

}  // namespace sim
