// DACControl borrows the SSP and the pins from the card driver and gives
// them back exactly; the DAC takes the word on the latch's rising edge.
#include <gtest/gtest.h>

#include <vector>

#include "firmware/app/board.h"
#include "firmware/audio/audio.h"
#include "firmware/chip/lpc2103.h"
#include "tests/unit/audio/support/fake_dac.h"
#include "tests/unit/audio/support/fake_port.h"

namespace {

using namespace fw;
using namespace fw::chip;

struct PortState {
  const char* what;
  uint32_t pinsel0, pinsel1, fiodir, sspcr0, sspcr1, sspcpsr, sspimsc;
};

// As the card kit leaves the port after mounting, with a block armed, and
// with every bit set to catch a mask that drops one.
constexpr PortState STATES[] = {
    {"card kit idle", 0x2A0A0085, 0x2A300540, 0x81C40024, 0x0007, 0x02, 4, 0x00},
    {"block armed", 0x2A0A0085, 0x2A300540, 0x81C40024, 0x0007, 0x02, 4, 0x06},
    {"all ones", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0xFF, 0xFF, 0xFF},
    {"all zeros", 0, 0, 0, 0, 0, 0, 0},
};

constexpr uint32_t BORROWED[] = {PINSEL0.addr, PINSEL1.addr, FIODIR.addr, SSPCR0.addr,
                                 SSPCR1.addr,  SSPCPSR.addr, SSPIMSC.addr};

void load(const PortState& s) {
  fake::Port& p = fake::reset();
  p.reg(PINSEL0) = s.pinsel0;
  p.reg(PINSEL1) = s.pinsel1;
  p.reg(FIODIR) = s.fiodir;
  p.reg(SSPCR0) = s.sspcr0;
  p.reg(SSPCR1) = s.sspcr1;
  p.reg(SSPCPSR) = s.sspcpsr;
  p.reg(SSPIMSC) = s.sspimsc;
  p.reg(SSPSR) = SSPSR_TFE;
  p.pins() = board::DAC_LATCH.mask();   // idle level since start-up
}

// The port as it stood when the word went into SSPDR.
struct AtShift {
  uint32_t pins, pinsel0, pinsel1, fiodir, cr0, cr1, cpsr, imsc;
};

TEST(DACControl, RestoresEverySettingItBorrows) {
  for (const PortState& s : STATES) {
    load(s);
    std::vector<uint32_t> before;
    for (uint32_t a : BORROWED) before.push_back(fake::port().regs[a]);
    fake::port().logging = true;
    DACControl(0x0119);
    for (size_t i = 0; i < std::size(BORROWED); ++i)
      EXPECT_EQ(fake::port().regs[BORROWED[i]], before[i]) << s.what << " register " << std::hex
                                                         << BORROWED[i];
    // The mask goes back last, so the card's handler never sees a half-restored port.
    uint32_t last = 0;
    for (const fake::Access& a : fake::port().log)
      if (a.write) last = a.addr;
    EXPECT_EQ(last, SSPIMSC.addr) << s.what;
    EXPECT_EQ(fake::port().writesTo(SSPICR.addr), std::vector<uint32_t>{3}) << s.what;
  }
}

TEST(DACControl, ShiftsTheWordWithThePortSetForTheDac) {
  for (const PortState& s : STATES) {
    load(s);
    AtShift at{};
    fake::port().onWrite[SSPDR.addr] = [&at](uint32_t) {
      fake::Port& p = fake::port();
      at = {p.pins(),       p.reg(PINSEL0), p.reg(PINSEL1), p.reg(FIODIR),
            p.reg(SSPCR0),  p.reg(SSPCR1),  p.reg(SSPCPSR), p.reg(SSPIMSC)};
    };
    fake::port().logging = true;
    DACControl(0x0305);
    EXPECT_EQ(fake::port().writesTo(SSPDR.addr), std::vector<uint32_t>{0x0305}) << s.what;
    const uint32_t cs = board::CARD_CS.mask(), latch = board::DAC_LATCH.mask();
    EXPECT_EQ(at.pins & (cs | latch), cs) << s.what << ": card deselected, latch low";
    EXPECT_EQ(at.fiodir & (cs | latch), cs | latch) << s.what;
    EXPECT_EQ(at.pinsel1 & 0xF00, 0x100u) << s.what << ": P0.21 GPIO, P0.20 MOSI1";
    EXPECT_EQ(at.pinsel0 & 0x30000000, 0x20000000u) << s.what << ": P0.14 SCK1";
    EXPECT_EQ((at.pinsel1 & ~0xF00u), (s.pinsel1 & ~0xF00u)) << s.what;
    EXPECT_EQ((at.pinsel0 & ~0x30000000u), (s.pinsel0 & ~0x30000000u)) << s.what;
    EXPECT_EQ(at.cr0, 0x7F0Fu) << s.what;
    EXPECT_EQ(at.cr1, 2u) << s.what;
    EXPECT_EQ(at.cpsr, 2u) << s.what;
    EXPECT_EQ(at.imsc, 0u) << s.what;
    EXPECT_TRUE(fake::port().pins() & latch) << s.what << ": latch high afterwards";
  }
}

TEST(DACControl, TakesWordsOnTheLatchEdgeAndDrainsTheEcho) {
  load(STATES[0]);
  fake::DacControlPort& dac = fake::attachDacControlPort();
  // Busy for two polls, then three echoes waiting in the receive FIFO.
  int polls = 0;
  fake::port().onRead[SSPSR.addr] = [&polls]() -> uint32_t {
    ++polls;
    if (polls <= 2) return SSPSR_BSY | SSPSR_TNF;
    if (polls <= 6) return polls == 3 ? SSPSR_TNF : SSPSR_RNE;
    return SSPSR_TFE | SSPSR_TNF;
  };
  fake::port().logging = true;
  DACControl(0x013F);
  EXPECT_EQ(dac.received, std::vector<uint16_t>{0x013F});
  size_t dataReads = 0;
  for (const fake::Access& a : fake::port().log)
    if (!a.write && a.addr == SSPDR.addr) ++dataReads;
  EXPECT_EQ(dataReads, 3u);
}

}  // namespace
