// Debugging as a user does it: gdb-multiarch in batch mode on player.elf,
// connected to lpc-sim --gdb, with a card whose module reaches playMOD.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/system/common/systest.h"

namespace {

using namespace systest;

// Runs GDB's commands against a fresh lpc-sim; returns GDB's output.
std::string debug(const ScratchDir& dir, const std::vector<std::string>& commands, int& simStatus,
                  std::string& simErrors) {
  BackgroundSim sim("'" + playerElf() + "' --card '" + dir.file("card.img") + "' --gdb 0 --seconds 10 --console '" +
                     dir.file("console.txt") + "'",
                 dir);
  std::string port = sim.waitFor("waiting for GDB on 127.0.0.1:");
  std::string cmd = "timeout 60 gdb-multiarch -batch -nx '" + playerElf() + "' -ex 'target remote :" + port + "'";
  for (const std::string& c : commands) cmd += " -ex '" + c + "'";
  std::string log;
  sh(cmd, &log);
  simStatus = sim.wait();
  simErrors = sim.errors();
  return log;
}

class Gdb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(playerElf())) GTEST_SKIP() << "build the arm preset first";
    // Any bytes named X.MOD reach playMOD.
    writeFile(dir.file("SONG.MOD"), std::string(3000, '\x11'));
    makeCard(dir.file("card.img"), 32, "-F 16", {dir.file("SONG.MOD")});
  }
  ScratchDir dir{"gdb"};
};

TEST_F(Gdb, BreakAtPlayModReadStepAndWatchInTheSampleInterrupt) {
  int status = -1;
  std::string errors;
  std::string out = debug(dir, {
      "break fw::playMOD", "continue", "print audioRing.iMixPtr", "stepi", "next", "info registers pc",
      // The foreground may set iPlayPtr too; the stop that counts is the sample
      // interrupt's, which works in the FIQ bank.
      "watch audioRing.iPlayPtr if ($cpsr & 0x1f) == 0x11", "continue", "info symbol $pc",
      "print/x $cpsr & 0x1f", "monitor time", "kill"}, status, errors);
  EXPECT_NE(out.find("Breakpoint 1, fw::playMOD"), std::string::npos) << out;
  EXPECT_NE(out.find("$1 = 0"), std::string::npos) << "iMixPtr before playback\n" << out;
  EXPECT_NE(out.find("pc             0x"), std::string::npos) << out;
  EXPECT_NE(out.find("Hardware watchpoint 2: audioRing.iPlayPtr\n\nOld value"), std::string::npos) << out;
  EXPECT_NE(out.find("DAC_ISR + "), std::string::npos) << "stopped inside the sample interrupt\n" << out;
  EXPECT_NE(out.find("$2 = 0x11"), std::string::npos) << out;
  EXPECT_NE(out.find(" s simulated, "), std::string::npos) << out;
  EXPECT_EQ(status, 0) << errors;
  EXPECT_NE(readFile(dir.file("console.txt")).find("Playing file SONG.MOD"), std::string::npos);
}

TEST_F(Gdb, RegistersMemoryAndTheBankedSet) {
  int status = -1;
  std::string errors;
  std::string out = debug(dir, {
      "print/x $pc", "print/x $cpsr", "break fw::main", "continue", "print/x $cpsr & 0x3f",
      "print/x $sp_irq", "x/2xw 0", "set var audioRing.iMixPtr = 1234", "print audioRing.iMixPtr",
      "monitor banked", "kill"}, status, errors);
  EXPECT_NE(out.find("$1 = 0x0\n"), std::string::npos) << "stopped at the reset vector\n" << out;
  EXPECT_NE(out.find("$2 = 0xd3\n"), std::string::npos) << "Supervisor, ARM, IRQ and FIQ masked\n" << out;
  EXPECT_NE(out.find("Breakpoint 1, fw::main"), std::string::npos) << out;
  EXPECT_NE(out.find("$3 = 0x3f\n"), std::string::npos) << "System mode, Thumb\n" << out;
  EXPECT_NE(out.find("$4 = 0x400"), std::string::npos) << "the IRQ stack is in RAM\n" << out;
  EXPECT_NE(out.find(">:\t0xe"), std::string::npos) << "the vectors are ARM instructions\n" << out;
  EXPECT_NE(out.find("$5 = 1234"), std::string::npos) << out;
  EXPECT_NE(out.find("irq: sp 400"), std::string::npos) << out;
  EXPECT_EQ(status, 0) << errors;
}

TEST(GdbNames, VectorsAndResetCodeGoByTheirOwnNames) {
  if (!std::filesystem::exists(playerElf())) GTEST_SKIP() << "build the arm preset first";
  // Where gdb names code, each address must fall under its own symbol; a
  // function the linker dropped must not claim address 0.
  struct Case {
    const char* address;
    const char* name;
  };
  const Case cases[] = {
      {"0", "<_vectors>"},           {"0x18", "<_vectors+24>"}, {"&undefAddr", "<undefAddr>"},
      {"undefHandler", "<undefHandler>"}, {"fiqHandler", "<fiqHandler>"}, {"_start", "<_start>"},
  };
  std::string cmd = "gdb-multiarch -batch -nx '" + playerElf() + "'";
  for (const Case& c : cases) cmd += std::string(" -ex 'x/i ") + c.address + "'";
  std::string out;
  ASSERT_EQ(sh(cmd + " 2>&1", &out), 0) << out;
  std::istringstream lines(out);
  for (const Case& c : cases) {
    std::string line;
    std::getline(lines, line);
    EXPECT_NE(line.find(c.name), std::string::npos) << c.address << ": " << line;
  }
  EXPECT_EQ(out.find("warning"), std::string::npos) << out;
}

TEST_F(Gdb, AParkedHandlerIsNamedInTheFaultReport) {
  int status = -1;
  std::string errors;
  // Abort mode at the data-abort handler, as after a bad access.
  debug(dir, {"break fw::main", "continue", "set $cpsr = 0xd7", "set $pc = dabtHandler", "continue",
              "kill"}, status, errors);
  EXPECT_NE(errors.find("the handler parked at 0x00000044 in dabtHandler"), std::string::npos)
      << errors;
}

}  // namespace
