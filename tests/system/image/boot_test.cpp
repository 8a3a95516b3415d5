// The real image from reset on the simulated board: what the reset code
// leaves for the firmware (stacks per mode, data copied, bss cleared, IRQ on,
// Thumb entry), and the banner main sends first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sim/board/system.h"
#include "sim/chip/core.h"
#include "tests/system/image/elf.h"

namespace {

using Core = sim::cpu::Core<sim::Lpc2103>;
constexpr uint32_t kRam = 0x40000000;

std::string armDir() {
  const char* env = std::getenv("PLAYER_ARM_DIR");
  return env ? env : PLAYER_ARM_DIR;
}

void irqLine(void* ctx, bool asserted) { static_cast<Core*>(ctx)->setIrq(asserted); }

class Boot : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = armDir();
    if (!std::filesystem::exists(dir + "/player.bin")) FAIL() << dir << ": build the arm preset first";
    auto elf = image::parseElf(image::readFile(dir + "/player.elf"));
    ASSERT_TRUE(elf);
    elf_ = *elf;
    ASSERT_TRUE(board_.loadImage(image::readFile(dir + "/player.bin"))) << "boot loader refused the image";
    // RAM holds garbage at power-up; the reset code must not rely on zeros.
    for (uint32_t i = 0; i < sim::Lpc2103::kRamSize; ++i) board_.chip().ram()[i] = 0xA5;
    board_.setIrqOutput(irqLine, &core_);
    core_.reset();
  }
  uint32_t sym(const char* name) { return elf_.symbols.at(name); }
  uint8_t ramByte(uint32_t addr) { return board_.chip().ram()[addr - kRam]; }
  std::string console() {
    std::string s;
    for (const auto& b : board_.consoleOut()) s.push_back(static_cast<char>(b.byte));
    return s;
  }

  image::Elf elf_;
  sim::System board_;
  Core core_{board_.chip()};
};

TEST_F(Boot, ResetCodeHandsMainAReadyMachine) {
  const uint32_t entry = sym("firmwareEntry");
  for (int steps = 0; steps < 100000 && core_.pc() != (entry & ~1u); ++steps) core_.step();
  ASSERT_EQ(core_.pc(), entry & ~1u) << "never reached the firmware's entry";
  EXPECT_TRUE(core_.thumb()) << "main runs in Thumb state";
  EXPECT_EQ(core_.mode(), 0x1Fu) << "System mode";
  EXPECT_EQ(core_.cpsr() & 0xC0u, 0x40u) << "IRQ enabled, FIQ disabled";
  struct Stack {
    unsigned mode;
    uint32_t top;
  };
  const Stack stacks[] = {{0x1B, 0x40000C00}, {0x17, 0x40000BFC}, {0x11, 0x40000BF8},
                          {0x12, 0x40000BD8}, {0x13, 0x40000BB8}};
  for (const Stack& s : stacks) EXPECT_EQ(core_.bankedReg(s.mode, 13), s.top) << std::hex << s.mode;
  EXPECT_EQ(core_.reg(13), 0x40000BB4u) << "System stack";
  for (uint32_t a = sym("_data"); a < sym("_edata"); ++a) {
    ASSERT_EQ(ramByte(a), board_.chip().flash()[sym("_etext") + (a - sym("_data"))]) << std::hex << a;
  }
  for (uint32_t a = sym("__bss_start"); a < sym("__bss_end__"); ++a) {
    ASSERT_EQ(ramByte(a), 0) << std::hex << a;
  }
  EXPECT_EQ(ramByte(sym("__bss_end__")), 0xA5) << "nothing cleared beyond the bss";
}

TEST_F(Boot, MainSendsTheBannerFirst) {
  const std::string banner =
      "\r\nCORVALE Digital Audio Player v0.6.0\r\n"
      "(C) 2026 The Corvale player developers\r\n"
      "https://corvale.example/player\r\n\r\n";
  // About 110 characters at 114,422 bit/s: well under 20 ms of simulated time.
  const uint64_t limit = 67737600 / 50;
  while (core_.cycles() < limit && console().size() < banner.size()) {
    const uint64_t deadline = core_.cycles() + 100000;
    core_.run(deadline);
    board_.scheduler().runDue(core_.cycles());
  }
  EXPECT_EQ(console().substr(0, banner.size()), banner);
}

}  // namespace
