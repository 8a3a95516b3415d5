// The demo as `make demo` runs it, into a scratch folder: the three files
// play, the label and README.TXT are skipped, and the outputs and the summary
// appear, with the streamed module's CPU share.
#include <gtest/gtest.h>

#include "tests/system/tools/tooltest.h"

namespace {

using tooltest::q;

TEST(Demo, RunsThroughTheCardAndWritesItsOutputs) {
  systest::ScratchDir d("demo");
  std::string log;
  const int status = systest::sh("PLAYER_OUT=" + q(d.path()) + " PLAYER_HOST_BUILD=" + q(TOOL_HOST_BUILD) +
                                     " PLAYER_ELF=" + q(tooltest::elf()) + " " +
                                     q(systest::sourceDir() + "/scripts/demo"), &log);
  ASSERT_EQ(status, 0) << log;
  const std::string summary = systest::readFile(d.file("summary.txt"));
  EXPECT_NE(summary.find("files played: 3 (DEMO.MOD, STREAMS.MOD, CHORD.RAW); entries skipped: 2"),
            std::string::npos) << summary;
  EXPECT_NE(summary.find("underruns: 0 stale frames"), std::string::npos) << summary;
  EXPECT_NE(summary.find("CPU share of STREAMS.MOD (samples from the card): "), std::string::npos) << summary;
  EXPECT_NE(log.find("Streaming 3 samples from the card."), std::string::npos) << log;
  EXPECT_NE(summary.find("deepest stack per mode: "), std::string::npos) << summary;
  for (const char* f : {"demo.wav", "demo.png", "leds.txt", "stats.json"})
    EXPECT_GT(systest::readFile(d.file(f)).size(), 10u) << f;
  // The module gets 1,268 bytes of heap to spare, as modcheck plans it.
  EXPECT_NE(log.find("Size: 1268 (free)"), std::string::npos) << log;
  EXPECT_GE(std::count(summary.begin(), summary.end(), '\n'), 7);
}

}  // namespace
