// Flashing as a user does it: lpc21isp talks to the simulated boot loader
// on its pseudo-terminal, and the image it programmed boots.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/system/common/systest.h"

namespace {

using namespace systest;
constexpr const char* kBanner = "CORVALE Digital Audio Player v0.6.0";

std::string armFile(const char* name) { return sourceDir() + "/build/arm/" + name; }

TEST(Flash, Lpc21ispProgramsTheHexAndTheImageBoots) {
  if (!std::filesystem::exists(armFile("player.hex"))) GTEST_SKIP() << "build the arm preset first";
  ScratchDir dir("flash");
  BackgroundSim sim("--isp --isp-out '" + dir.file("flashed.bin") + "' --seconds 2 --until '" +
                     kBanner + "' --console '" + dir.file("console.txt") + "'",
                 dir);
  std::string pty = sim.waitFor("ISP boot loader on ");
  ASSERT_FALSE(pty.empty()) << sim.errors();
  std::string log;
  int rc = sh("timeout 60 lpc21isp '" + armFile("player.hex") + "' " + pty + " 115200 16934", &log);
  EXPECT_EQ(rc, 0) << log;
  EXPECT_NE(log.find("LPC2103, 32 kiB FLASH / 8 kiB SRAM"), std::string::npos) << log;
  EXPECT_EQ(sim.wait(), 0) << sim.errors();
  EXPECT_NE(readFile(dir.file("console.txt")).find(kBanner), std::string::npos);
  std::string flashed = readFile(dir.file("flashed.bin")), bin = readFile(armFile("player.bin"));
  ASSERT_EQ(flashed.size(), 32768u);
  EXPECT_EQ(flashed.substr(0, bin.size()), bin) << "the flash holds player.bin, checksum word included";
  // The last copy carries the tool's padding up to its block size; the
  // sectors after the image are still erased.
  size_t nextSector = (bin.size() + 4095) / 4096 * 4096;
  EXPECT_EQ(flashed.find_first_not_of('\xff', nextSector), std::string::npos) << "erased after it";
}

// A raw host on the terminal: the line discipline must pass every byte.
std::string talk(int fd, const std::string& out, const std::string& until) {
  (void)::write(fd, out.data(), out.size());
  std::string in;
  for (int i = 0; i < 200 && in.find(until) == std::string::npos; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10) > 0) {
      char buf[256];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) in.append(buf, static_cast<size_t>(n));
    }
  }
  return in;
}

TEST(Flash, WrongChecksumOverTheTerminalIsRefused) {
  ScratchDir dir("flash-resend");
  BackgroundSim sim("--isp --seconds 0.01", dir);
  std::string pty = sim.waitFor("ISP boot loader on ");
  ASSERT_FALSE(pty.empty()) << sim.errors();
  int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(talk(fd, "?", "\r\n"), "Synchronized\r\n");
  EXPECT_EQ(talk(fd, "Synchronized\r\n", "OK\r\n"), "Synchronized\r\nOK\r\n");
  EXPECT_EQ(talk(fd, "16934\r\n", "OK\r\n"), "16934\r\nOK\r\n");
  EXPECT_EQ(talk(fd, "W 1073742336 4\r\n", "0\r\n"), "W 1073742336 4\r\n0\r\n");
  EXPECT_EQ(talk(fd, "$`0(#!```\r\n11\r\n", "RESEND\r\n"), "$`0(#!```\r\n11\r\nRESEND\r\n")
      << "the four bytes sum to 10";
  EXPECT_EQ(talk(fd, "$`0(#!```\r\n10\r\n", "OK\r\n"), "$`0(#!```\r\n10\r\nOK\r\n");
  ::close(fd);
  // The host hung up with the flash still erased: the chip stays in its
  // boot loader, and lpc-sim says the image is refused.
  EXPECT_EQ(sim.wait(), 3) << sim.errors();
}

}  // namespace
