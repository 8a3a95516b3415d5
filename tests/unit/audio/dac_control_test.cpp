// DACControl borrows the SSP and the pins from the card driver and gives
// them back exactly; the DAC model takes the word on the latch's rising edge.
#include <gtest/gtest.h>

#include <vector>

#include "firmware/audio/audio.h"
#include "firmware/board/pins.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/storage/ssp.h"
#include "tests/unit/audio/rig.h"

namespace {

using namespace fw;
using namespace fw::chip;

struct PortState {
  const char* what;
  bool cardKit;   // set up by the card kit's own functions; else the values below
  uint32_t pinsel0, pinsel1, fiodir, sspcr0, sspcr1, sspcpsr, sspimsc;
};

// As the card kit leaves the port after mounting, with a block armed, and
// with every bit set to catch a mask that drops one.
constexpr PortState STATES[] = {
    {"card kit's set-up", true, 0, 0, 0, 0, 0, 0, 0},
    {"card kit idle", false, 0x2A0A0085, 0x2A300540, 0x81C40024, 0x0007, 0x02, 4, 0x00},
    {"block armed", false, 0x2A0A0085, 0x2A300540, 0x81C40024, 0x0007, 0x02, 4, 0x06},
    {"all ones", false, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0xFF, 0xFF, 0xFF},
    {"all zeros", false, 0, 0, 0, 0, 0, 0, 0},
};

constexpr Reg32 BORROWED[] = {PINSEL0, PINSEL1, FIODIR, Reg32{SSPCR0.addr}, Reg32{SSPCR1.addr},
                              Reg32{SSPCPSR.addr}, Reg32{SSPIMSC.addr}};

// The board with the console only; the port as `s` says, the latch high as
// since start-up. Returns the borrowed registers as the chip reads them.
std::vector<uint32_t> load(const PortState& s) {
  rig::boot(rig::consoleOnly());
  write(FIOSET, board::DAC_LATCH.mask());
  if (s.cardKit) {
    sspWakeUpSetup();
    sspSelectCard();
    sspFastClock();
  } else {
    write(PINSEL0, s.pinsel0);
    write(PINSEL1, s.pinsel1);
    write(FIODIR, s.fiodir);
    write(SSPCR0, s.sspcr0);
    write(SSPCR1, s.sspcr1);
    write(SSPCPSR, s.sspcpsr);
    write(SSPIMSC, s.sspimsc);
  }
  std::vector<uint32_t> now;
  for (Reg32 r : BORROWED) now.push_back(read(r));
  return now;
}

TEST(DACControl, RestoresEverySettingItBorrows) {
  for (const PortState& s : STATES) {
    const std::vector<uint32_t> before = load(s);
    rig::Trace trace;
    DACControl(0x0119);
    trace.keep = false;
    for (size_t i = 0; i < std::size(BORROWED); ++i)
      EXPECT_EQ(read(BORROWED[i]), before[i]) << s.what << " register " << std::hex
                                              << BORROWED[i].addr;
    // The mask goes back last, so the card's handler never sees a half-restored port.
    uint32_t last = 0;
    for (const rig::Access& a : trace.log())
      if (a.write) last = a.addr;
    EXPECT_EQ(last, SSPIMSC.addr) << s.what;
    EXPECT_EQ(trace.writesTo(SSPICR.addr), std::vector<uint32_t>{3}) << s.what;
  }
}

// The port as it stood when the word went into SSPDR.
struct AtShift {
  uint32_t latch, dir, pinsel0, pinsel1, cr0, cr1, cpsr, imsc;
};

TEST(DACControl, ShiftsTheWordWithThePortSetForTheDac) {
  for (const PortState& s : STATES) {
    const std::vector<uint32_t> before = load(s);
    rig::Trace trace;
    AtShift at{};
    bool seen = false;
    trace.hook = [&](const rig::Access& a) {
      if (!a.write || a.addr != SSPDR.addr || seen) return;
      seen = true;
      const sim::Gpio& gpio = sim::port::system().chip().gpio();
      const size_t i = trace.log().size() - 1;
      at = {gpio.latch(),
            gpio.dir(),
            trace.lastWritten(PINSEL0.addr, i, before[0]),
            trace.lastWritten(PINSEL1.addr, i, before[1]),
            trace.lastWritten(SSPCR0.addr, i, before[3]),
            trace.lastWritten(SSPCR1.addr, i, before[4]),
            trace.lastWritten(SSPCPSR.addr, i, before[5]),
            trace.lastWritten(SSPIMSC.addr, i, before[6])};
    };
    const size_t dacWrites = sim::port::system().dac().writes().size();
    DACControl(0x0305);
    trace.hook = nullptr;
    EXPECT_EQ(trace.writesTo(SSPDR.addr), std::vector<uint32_t>{0x0305}) << s.what;
    const uint32_t cs = board::CARD_CS.mask(), latch = board::DAC_LATCH.mask();
    EXPECT_EQ(at.latch & (cs | latch), cs) << s.what << ": card deselected, latch low";
    EXPECT_EQ(at.dir & (cs | latch), cs | latch) << s.what;
    EXPECT_EQ(at.pinsel1 & 0xF00, 0x100u) << s.what << ": P0.21 GPIO, P0.20 MOSI1";
    EXPECT_EQ(at.pinsel0 & 0x30000000, 0x20000000u) << s.what << ": P0.14 SCK1";
    EXPECT_EQ((at.pinsel1 & ~0xF00u), (before[1] & ~0xF00u)) << s.what;
    EXPECT_EQ((at.pinsel0 & ~0x30000000u), (before[0] & ~0x30000000u)) << s.what;
    EXPECT_EQ(at.cr0, 0x7F0Fu) << s.what;
    EXPECT_EQ(at.cr1, 2u) << s.what;
    EXPECT_EQ(at.cpsr, 2u) << s.what;
    EXPECT_EQ(at.imsc, 0u) << s.what;
    EXPECT_TRUE(sim::port::system().chip().gpio().latch() & latch) << s.what << ": latch high afterwards";
    // The DAC itself decoded the word: register 3, 16-bit format. With P0.23
    // in another function the latch never reaches the DAC.
    if ((before[1] & 0xC000u) != 0) continue;
    const auto& writes = sim::port::system().dac().writes();
    ASSERT_EQ(writes.size(), dacWrites + 1) << s.what;
    EXPECT_EQ(writes.back().reg, 3u) << s.what;
    EXPECT_EQ(writes.back().value, 0x05u) << s.what;
  }
}

// Bytes the card left unread in the receive FIFO and the word's own echo
// are all drained, and the echo is read only once the SSP is idle.
TEST(DACControl, TakesWordsOnTheLatchEdgeAndDrainsTheEcho) {
  load(STATES[0]);
  for (int i = 0; i < 3; ++i) write(SSPDR, 0xFF);
  while (read(SSPSR) & SSPSR_BSY) sim::port::advance(16);
  ASSERT_TRUE(read(SSPSR) & SSPSR_RNE);
  rig::Trace trace;
  DACControl(0x013F);
  const auto& writes = sim::port::system().dac().writes();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].reg, 1u);
  EXPECT_EQ(writes[0].value, 0x3Fu);
  EXPECT_EQ(sim::port::system().dac().level(0), 0x3Fu);
  EXPECT_EQ(trace.readsOf(SSPDR.addr), 4u) << "three stale bytes and the echo";
  size_t busyPolls = 0, lastBusy = 0, firstDataRead = trace.log().size();
  for (size_t i = 0; i < trace.log().size(); ++i) {
    const rig::Access& a = trace.log()[i];
    if (!a.write && a.addr == SSPSR.addr && (a.value & SSPSR_BSY)) ++busyPolls, lastBusy = i;
    if (!a.write && a.addr == SSPDR.addr && firstDataRead == trace.log().size()) firstDataRead = i;
  }
  EXPECT_GT(busyPolls, 0u) << "a 16-bit word at PCLK/256 keeps the SSP busy for a while";
  EXPECT_GT(firstDataRead, lastBusy);
  trace.keep = false;
  EXPECT_FALSE(read(SSPSR) & SSPSR_RNE);
}

}  // namespace
