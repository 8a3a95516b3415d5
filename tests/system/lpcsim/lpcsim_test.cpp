// lpc-sim as its users see it: the boot loader's checksum rule, faults
// reported with their PC, exit statuses, and runs that repeat byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/system/common/systest.h"

namespace {

using systest::runSim;
using systest::ScratchDir;

constexpr uint32_t kLdrPcVector = 0xE59FF018;  // LDR PC, [PC, #24]: the handler table
constexpr uint32_t kUndefined = 0xE7F000F0;    // permanently undefined on ARMv4T
constexpr uint32_t kBranchSelf = 0xEAFFFFFE;   // B .
constexpr uint32_t kBranchBack = 0xEAFFFFFD;   // B .-4
constexpr uint32_t kReturnFromUndef = 0xE1B0F00E;  // MOVS PC, LR

// A raw image: eight vectors through a handler table, reset at 0x40, every
// other exception at 0x48. `sum` false leaves the checksum word wrong.
std::string image(const std::vector<uint32_t>& resetCode, uint32_t handler, bool sum = true) {
  std::vector<uint32_t> w(0x50 / 4, 0);
  for (unsigned i = 0; i < 8; ++i) w[i] = kLdrPcVector;
  for (unsigned i = 0; i < 8; ++i) w[8 + i] = i == 0 ? 0x40 : 0x48;
  for (size_t i = 0; i < resetCode.size(); ++i) w[0x40 / 4 + i] = resetCode[i];
  w[0x48 / 4] = handler;
  uint32_t total = 0;
  for (unsigned i = 0; i < 8; ++i)
    if (i != 5) total += w[i];
  w[5] = sum ? 0u - total : 0xE1A00000;
  std::string bytes;
  for (uint32_t v : w)
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>(v >> (8 * b));
  return bytes;
}

TEST(LpcSim, PlayerImageBootsAndPrintsItsBanner) {
  ScratchDir dir("boot");
  auto r = runSim({systest::playerElf(), "--until", "Initializing... ", "--seconds", "5"}, dir);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.console.rfind("\r\nCORVALE Digital Audio Player v0.6.0\r\n", 0), 0u) << r.console;
}

TEST(LpcSim, ImageWithoutChecksumIsRefused) {
  ScratchDir dir("checksum");
  systest::writeFile(dir.file("bad.bin"), image({kBranchSelf}, kBranchSelf, false));
  auto r = runSim({dir.file("bad.bin"), "--seconds", "0.01"}, dir);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.errors.find("do not sum to 0"), std::string::npos) << r.errors;
  EXPECT_EQ(r.console, "");
}

TEST(LpcSim, ParkedHandlerIsAFaultWithItsPc) {
  ScratchDir dir("fault");
  systest::writeFile(dir.file("undef.bin"), image({kUndefined}, kBranchSelf));
  auto r = runSim({dir.file("undef.bin"), "--seconds", "1"}, dir);
  EXPECT_EQ(r.status, 4) << r.errors;
  EXPECT_NE(r.errors.find("undefined"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("0x00000040"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("mode und"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("r15"), std::string::npos) << r.errors;
}

TEST(LpcSim, HandlerThatReturnsRunsOn) {
  ScratchDir dir("returns");
  systest::writeFile(dir.file("loop.bin"), image({kUndefined, kBranchBack}, kReturnFromUndef));
  auto r = runSim({dir.file("loop.bin"), "--seconds", "0.01"}, dir);
  EXPECT_EQ(r.status, 0) << r.errors;
}

TEST(LpcSim, UndecodedAccessIsAFault) {
  ScratchDir dir("unmapped");
  // MOV R0, #0x80000000; LDR R1, [R0]: nothing lives there.
  systest::writeFile(dir.file("unmapped.bin"), image({0xE3A00102, 0xE5901000, kBranchSelf}, kBranchSelf));
  auto r = runSim({dir.file("unmapped.bin"), "--seconds", "0.01"}, dir);
  EXPECT_EQ(r.status, 4) << r.errors;
  EXPECT_NE(r.errors.find("0x80000000"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("PC 0x00000044"), std::string::npos) << r.errors;
}

TEST(LpcSim, TextThatNeverComesHasItsOwnStatus) {
  ScratchDir dir("until");
  auto r = runSim({systest::playerElf(), "--until", "no such text", "--seconds", "0.2"}, dir);
  EXPECT_EQ(r.status, 5) << r.errors;
  EXPECT_NE(r.errors.find("never printed"), std::string::npos) << r.errors;
}

TEST(LpcSim, BadOptionsAreUsageErrors) {
  ScratchDir dir("usage");
  EXPECT_EQ(runSim({"--seconds"}, dir).status, 2);
  EXPECT_EQ(runSim({systest::playerElf(), "--fault", "melt"}, dir).status, 2);
  EXPECT_EQ(runSim({systest::playerElf(), "--card", dir.file("missing.img")}, dir).status, 2);
  EXPECT_EQ(runSim({dir.file("missing.elf")}, dir).status, 3);
}

TEST(LpcSim, HelpIsNotAnError) {
  ScratchDir dir("help");
  EXPECT_EQ(runSim({systest::playerElf(), "--help"}, dir).status, 0);
}

// `make play`'s script on a card that is not there: refused before lpc-sim
// runs, in the system's words, and no claim that anything was written.
TEST(PlayScript, AMissingCardPlaysNothingAndFails) {
  ScratchDir dir("play");
  std::string log;
  const int status = systest::sh("PLAYER_OUT='" + dir.path() + "' PLAYER_ELF='" + systest::playerElf() +
                                     "' '" + systest::sourceDir() + "/scripts/play' '" +
                                     dir.file("missing.img") + "' </dev/null",
                                 &log);
  EXPECT_EQ(status, 1) << log;
  EXPECT_NE(log.find("missing.img: No such file or directory"), std::string::npos) << log;
  EXPECT_EQ(log.find("wrote"), std::string::npos) << log;
}

TEST(LpcSim, SameInputsGiveTheSameRunByteForByte) {
  ScratchDir dir("repeat");
  std::string raw = dir.file("NOISE.RAW"), card = dir.file("card.img");
  ASSERT_EQ(systest::sh("sox -q -n -r 44100 -b 16 -c 1 -e signed-integer " + raw +
                        " synth 0.2 whitenoise gain -12"),
            0);
  systest::makeCard(card, 16, "-F 16", {raw});
  auto once = [&](const std::string& tag) {
    auto r = runSim({systest::playerElf(), "--card", card, "--seed", "7", "--until",
                     "Played all", "--seconds", "10", "--wav", dir.file(tag + ".wav"),
                     "--stats", dir.file(tag + ".json")},
                    dir);
    EXPECT_EQ(r.status, 0) << r.errors;
    return r.console + systest::readFile(dir.file(tag + ".wav")) +
           systest::readFile(dir.file(tag + ".json"));
  };
  std::string first = once("a"), second = once("b");
  EXPECT_GT(first.size(), 10000u);
  EXPECT_TRUE(first == second);
}

}  // namespace
