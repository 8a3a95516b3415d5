#include "tests/unit/audio/rig.h"

#include <gtest/gtest.h>

#include "firmware/app/system.h"
#include "firmware/audio/audio.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/console/debug.h"
#include "firmware/console/uart.h"
#include "firmware/player/idle.h"

namespace rig {
namespace {
// Sixteen FIFO bytes and the one shifting, at the slowest divisor a test uses.
constexpr sim::Cycle kByteCycles = 16 * 37 * 10 * 8;
constexpr sim::Cycle kUartDrain = 18 * kByteCycles;
}  // namespace

Trace::Trace() { sim::port::system().chip().setAccessTrace(&Trace::onAccess, this); }
Trace::~Trace() { sim::port::system().chip().setAccessTrace(nullptr, nullptr); }

void Trace::onAccess(void* ctx, uint32_t addr, unsigned, bool write, uint32_t value, sim::Cycle at) {
  auto* self = static_cast<Trace*>(ctx);
  const Access a{addr, write, value, at};
  if (self->keep) self->log_.push_back(a);
  if (self->hook) self->hook(a);
}

std::vector<uint32_t> Trace::writesTo(uint32_t addr) const {
  std::vector<uint32_t> out;
  for (const Access& a : log_)
    if (a.write && a.addr == addr) out.push_back(a.value);
  return out;
}

size_t Trace::readsOf(uint32_t addr) const {
  size_t n = 0;
  for (const Access& a : log_) n += !a.write && a.addr == addr;
  return n;
}

size_t Trace::firstWrite(uint32_t addr, uint32_t value, size_t from) const {
  for (size_t i = from; i < log_.size(); ++i)
    if (log_[i].write && log_[i].addr == addr && log_[i].value == value) return i;
  return log_.size();
}

uint32_t Trace::lastWritten(uint32_t addr, size_t before, uint32_t otherwise) const {
  for (size_t i = before; i-- > 0;)
    if (log_[i].write && log_[i].addr == addr) return log_[i].value;
  return otherwise;
}

void boot(const Boot& how) {
  sim::System::Options o;
  o.seed = how.seed;
  o.batteryRaw = how.batteryRaw;
  o.keepAudio = false;
  sim::port::reset(o);
  if (!how.card.empty()) {
    std::string error;
    ASSERT_TRUE(sim::port::system().insertCard(how.card, how.cardOptions, error)) << error;
  }
  fw::systemInit();
  fw::gpioInit();
  fw::uart0Init(how.uartDivisor, 3, 0x81);
  if (how.audio) fw::audioInit();
  fw::lpc2000_debug_devopen(fw::uart0Putch);
}

std::string console() {
  // What the player's later polls would send of the transmit queue.
  while (!fw::uart0Drain()) sim::port::advance(kByteCycles);
  sim::port::advance(kUartDrain);
  std::string s;
  for (const auto& b : sim::port::system().consoleOut()) s.push_back(static_cast<char>(b.byte));
  return s;
}

unsigned typeKey(char key, unsigned limit) {
  sim::port::system().consoleInput(std::string(1, key), sim::port::now());
  // The byte lands in the receive buffer after its ten bits on the line.
  while (!(fw::chip::read(fw::chip::U0LSR) & fw::chip::ULSR_RDR)) sim::port::advance(64);
  unsigned polls = 0;
  while (polls < limit && (fw::chip::read(fw::chip::U0LSR) & fw::chip::ULSR_RDR)) {
    fw::doIdle();
    ++polls;
  }
  return polls;
}

}  // namespace rig
