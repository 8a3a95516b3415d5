#include "sim/chip/scb.h"

namespace sim {
namespace {
constexpr uint32_t kMamcr = 0x000, kMamtim = 0x004, kMemmap = 0x040;
constexpr uint32_t kPllcon = 0x080, kPllcfg = 0x084, kPllstat = 0x088, kPllfeed = 0x08C;
constexpr uint32_t kVpbdiv = 0x100, kScs = 0x1A0;
constexpr uint32_t kOthers[] = {0x0C0, 0x0C4, 0x140, 0x144, 0x148, 0x14C, 0x180, 0x184};
}  // namespace

Scb::Scb(Scheduler& sched, ClockPlan& clock, Mam& mam, const uint64_t& vpbAccesses)
    : sched_(sched), clock_(clock), mam_(mam), vpbAccesses_(vpbAccesses) {
  lockSlot_ = sched_.add(&Scb::onLock, this);
  mam_.setMode(0);
  mam_.setTiming(mamtim_);
}

int Scb::otherIndex(uint32_t offset) const {
  for (int i = 0; i < 8; ++i)
    if (kOthers[i] == (offset & ~3u)) return i;
  return -1;
}

bool Scb::decodes(uint32_t offset) const {
  switch (offset & ~3u) {
    case kMamcr: case kMamtim: case kMemmap: case kPllcon: case kPllcfg:
    case kPllstat: case kPllfeed: case kVpbdiv: case kScs:
      return true;
    default:
      return otherIndex(offset) >= 0;
  }
}

uint32_t Scb::read(uint32_t offset, unsigned, Cycle) {
  switch (offset & ~3u) {
    case kMamcr: return mamcr_;
    case kMamtim: return mamtim_;
    case kMemmap: return memmap_;
    case kPllcon: return pllcon_;
    case kPllcfg: return pllcfg_;
    case kPllstat:
      // PLLSTAT shows what is in effect, not what was written.
      return (activeCfg_ & 0x7Fu) | (activeCon_ & 3u) << 8 | (locked_ ? 1u << 10 : 0);
    case kPllfeed: return 0;  // write-only
    case kVpbdiv: return vpbdiv_;
    case kScs: return scs_;
    default: {
      int i = otherIndex(offset);
      return i < 0 ? 0 : other_[i];
    }
  }
}

void Scb::write(uint32_t offset, unsigned, uint32_t value, Cycle now) {
  switch (offset & ~3u) {
    case kMamcr:
      mamcr_ = value & 3u;
      mam_.setMode(mamcr_);
      break;
    case kMamtim:
      mamtim_ = value & 7u;
      mam_.setTiming(mamtim_);
      break;
    case kMemmap: memmap_ = value & 3u; break;
    case kPllcon: pllcon_ = value & 3u; break;
    case kPllcfg: pllcfg_ = value & 0x7Fu; break;
    case kPllfeed:
      if (value == 0xAA) {
        feedArmed_ = true;
        feedAt_ = vpbAccesses_;
      } else {
        // Any other bus cycle between the two writes voids the sequence.
        if (value == 0x55 && feedArmed_ && vpbAccesses_ == feedAt_ + 1) feed(now);
        feedArmed_ = false;
      }
      break;
    case kVpbdiv:
      // 3 is reserved: the old divisor is kept.
      if ((value & 3u) != 3u) {
        vpbdiv_ = value & 3u;
        vpbDivisor_ = vpbdiv_ == 0 ? 4 : vpbdiv_;
      }
      break;
    case kScs: scs_ = value & 1u; break;
    default: {
      int i = otherIndex(offset);
      if (i >= 0) other_[i] = value;
    }
  }
}

void Scb::feed(Cycle now) {
  bool wasEnabled = activeCon_ & 1u;
  bool cfgChanged = pllcfg_ != activeCfg_;
  activeCon_ = pllcon_;
  activeCfg_ = pllcfg_;
  bool enabled = activeCon_ & 1u;
  if (!enabled) {
    locked_ = false;
    sched_.cancel(lockSlot_);
  } else if (!wasEnabled || cfgChanged) {
    locked_ = false;
    double cco = kCrystalHz * multiplier() * 2.0 * divider();
    if (cco >= kCcoMinHz && cco <= kCcoMaxHz)
      sched_.schedule(lockSlot_, now + static_cast<Cycle>(kLockSeconds * clock_.hz()));
    else
      sched_.cancel(lockSlot_);  // out of range: the loop never locks
  }
  updateConnection(now);
}

void Scb::onLock(void* ctx, Cycle when) {
  auto* self = static_cast<Scb*>(ctx);
  self->locked_ = true;
  self->updateConnection(when);
}

// The PLL drives the core only while enabled, connected and locked; a
// connect fed before lock takes effect at lock.
void Scb::updateConnection(Cycle now) {
  bool connected = (activeCon_ & 3u) == 3u && locked_;
  if (connected == connected_) return;
  connected_ = connected;
  clock_.change(now, connected ? kCrystalHz * multiplier() : kCrystalHz);
}

}  // namespace sim
