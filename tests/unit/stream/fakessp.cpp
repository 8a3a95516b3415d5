// The fake SSP, card and console behind fw::chip::port for the block tests.
#include "tests/unit/stream/fakessp.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <map>
#include <utility>

#include "firmware/chip/lpc2103.h"
#include "firmware/console/debug.h"

namespace fakessp {
namespace {

constexpr uint64_t ACCESS_CYCLES = 4;
constexpr uint32_t SSP_BASE = 0xE0068000;

Card card;
uint64_t now = 0;
std::deque<uint8_t> tx, rx;
bool shifting = false;
uint8_t shiftOut = 0;
uint64_t frameEnd = 0, lastRx = 0;
uint8_t imscReg = 0, cpsr = 2;
uint16_t cr0 = 0x0107;
uint32_t vicEnable = 0;
std::map<uint32_t, fw::chip::Isr> vectors;
bool inIsr = false;
std::string out;
std::vector<Command> seen;

uint8_t cmd[6];
unsigned cmdLen = 0;
std::deque<std::pair<uint8_t, bool>> answer;   // byte, part of a block (data or CRC)
uint64_t endAt = 0;
unsigned clocked = 0;

uint64_t frameCycles() { return uint64_t{cpsr} * (((cr0 >> 8) & 0xFF) + 1u) * 8; }

uint8_t cardExchange(uint8_t mosi) {
  if (!answer.empty()) {
    auto [miso, block] = answer.front();
    answer.pop_front();
    if (block && ++clocked == 514) endAt = now;
    return miso;
  }
  if (cmdLen == 0 && (mosi & 0xC0) != 0x40) return 0xFF;
  cmd[cmdLen++] = mosi;
  if (cmdLen < 6) return 0xFF;
  cmdLen = 0;
  uint32_t arg = uint32_t{cmd[1]} << 24 | uint32_t{cmd[2]} << 16 | uint32_t{cmd[3]} << 8 | cmd[4];
  seen.push_back({static_cast<uint8_t>(cmd[0] & 0x3F), arg, now});
  answer.push_back({0xFF, false});   // NCR
  answer.push_back({card.r1, false});
  if ((cmd[0] & 0x3F) == 17 && card.r1 == 0 && card.sendsToken) {
    for (unsigned i = 0; i < card.latency; ++i) answer.push_back({0xFF, false});
    answer.push_back({0xFE, false});
    for (unsigned i = 0; i < 512; ++i) answer.push_back({dataByte(arg / 512, i), true});
    answer.push_back({0x12, true});
    answer.push_back({0x34, true});
    clocked = 0;
  }
  return 0xFF;
}

void startFrame(uint64_t at) {
  shiftOut = tx.front();
  tx.pop_front();
  shifting = true;
  frameEnd = at + frameCycles();
}

// Clocks frames up to `now`; frames follow back to back while data waits.
void advance() {
  while (shifting && frameEnd <= now) {
    uint8_t in = cardExchange(shiftOut);
    if (rx.size() < 8) rx.push_back(in);
    lastRx = frameEnd;
    shifting = false;
    if (!tx.empty()) startFrame(frameEnd);
  }
}

uint8_t raw() {
  uint8_t r = 0;
  if (rx.size() >= 4) r |= 1u << 2;
  if (tx.size() <= 4) r |= 1u << 3;
  if (!rx.empty() && now - lastRx >= 32 * frameCycles() / 8) r |= 1u << 1;
  return r;
}

// An interrupt is taken between accesses, as the core would.
void maybeInterrupt() {
  if (inIsr || !(vicEnable & (1u << 11)) || !(imscReg & raw())) return;
  inIsr = true;
  vectors[0xFFFFF114]();
  inIsr = false;
}

uint32_t sspRead(uint32_t offset) {
  switch (offset) {
    case 0x08: {
      if (rx.empty()) return 0;
      uint8_t b = rx.front();
      rx.pop_front();
      lastRx = now;
      return b;
    }
    case 0x0C:
      return (tx.empty() ? 1u : 0u) | (tx.size() < 8 ? 2u : 0u) | (rx.empty() ? 0u : 4u) |
             (rx.size() == 8 ? 8u : 0u) | (shifting || !tx.empty() ? 16u : 0u);
    case 0x14: return imscReg;
    case 0x18: return raw();
    case 0x1C: return raw() & imscReg;
    default: return 0;
  }
}

void sspWrite(uint32_t offset, uint32_t v) {
  switch (offset) {
    case 0x00: cr0 = static_cast<uint16_t>(v); break;
    case 0x08:
      if (tx.size() < 8) tx.push_back(static_cast<uint8_t>(v));
      if (!shifting) startFrame(now);
      break;
    case 0x10: cpsr = static_cast<uint8_t>(v); break;
    case 0x14: imscReg = static_cast<uint8_t>(v); break;
    default: break;
  }
}

}  // namespace

void reset(const Card& c) {
  card = c;
  now = 0;
  tx.clear();
  rx.clear();
  shifting = false;
  frameEnd = lastRx = 0;
  imscReg = 0;
  cpsr = 2;
  cr0 = 0x0107;
  vicEnable = 0;
  out.clear();
  seen.clear();
  cmdLen = 0;
  answer.clear();
  endAt = 0;
  clocked = 0;
}

uint8_t dataByte(uint32_t sector, unsigned i) { return static_cast<uint8_t>(sector * 31 + i * 7 + (i >> 8)); }
uint8_t imsc() { return imscReg; }
uint64_t cycle() { return now; }
const std::vector<Command>& commands() { return seen; }
uint64_t blockEndAt() { return endAt; }
unsigned blockBytesClocked() { return clocked; }
std::string& console() { return out; }

}  // namespace fakessp

namespace fw::chip::port {

uint32_t read(uint32_t addr, unsigned) {
  using namespace fakessp;
  now += ACCESS_CYCLES;
  advance();
  uint32_t v = (addr >= SSP_BASE && addr < SSP_BASE + 0x24) ? sspRead(addr - SSP_BASE) : 0;
  maybeInterrupt();
  return v;
}

void write(uint32_t addr, unsigned, uint32_t value) {
  using namespace fakessp;
  now += ACCESS_CYCLES;
  advance();
  if (addr >= SSP_BASE && addr < SSP_BASE + 0x24) sspWrite(addr - SSP_BASE, value);
  if (addr == 0xFFFFF010) vicEnable |= value;
  maybeInterrupt();
}

void setVector(uint32_t addr, Isr handler) { fakessp::vectors[addr] = handler; }
Isr vector(uint32_t addr) { return fakessp::vectors[addr]; }
void relax() {
  fakessp::now += 8;
  fakessp::advance();
  fakessp::maybeInterrupt();
}
uint32_t busAddress(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
uint8_t* heapBegin() { return nullptr; }
uint8_t* heapEnd() { return nullptr; }

}  // namespace fw::chip::port

namespace fw {

int lpc2000_debug_printf(const char* format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  fakessp::console() += buf;
  return 0;
}

}  // namespace fw
