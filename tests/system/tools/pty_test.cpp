// The console on lpc-sim's pseudo-terminal, driven by a real serial-port
// library (pyserial, Debian's python3-serial) as picocom or screen would.
#include <gtest/gtest.h>

#include "tests/system/tools/tooltest.h"

namespace {

using tooltest::q;

TEST(Pty, SerialLibraryTalksToTheFirmware) {
  systest::ScratchDir d("pty");
  std::string log;
  // A module long enough to be stopped by the next-file key.
  modgen::Module m = tooltest::smallModule();
  m.patterns[0].rows[8][0] = {};
  tooltest::writeModule(d.file("LONG.MOD"), m);
  ASSERT_EQ(tooltest::mkcard("-o " + q(d.file("card.img")) + " " + q(d.file("LONG.MOD")), log), 0) << log;
  const int status = systest::sh("/usr/bin/python3 " + q(TOOL_PTY_CLIENT) + " " + q(PLAYER_LPC_SIM) + " " +
                                     q(tooltest::elf()) + " " + q(d.file("card.img")), &log);
  EXPECT_EQ(status, 0) << log;
  // The firmware's own CR LF arrive untranslated.
  EXPECT_NE(log.find("Playing file LONG.MOD...\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Batt: "), std::string::npos) << log;
  EXPECT_NE(log.find("Closing...\r\n"), std::string::npos) << log;
}

}  // namespace
