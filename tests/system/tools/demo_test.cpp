// The demo as `make demo` runs it, into a scratch folder: both files play,
// the card's third file is skipped, and the outputs and the summary appear.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>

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
  EXPECT_NE(summary.find("files played: 2 (DEMO.MOD, CHORD.RAW); entries skipped: 2"), std::string::npos) << summary;
  EXPECT_NE(summary.find("deepest stack per mode: "), std::string::npos) << summary;
  for (const char* f : {"demo.wav", "demo.png", "leds.txt", "stats.json"})
    EXPECT_GT(systest::readFile(d.file(f)).size(), 10u) << f;
  // The module gets 1,268 bytes of heap to spare, as modcheck plans it.
  EXPECT_NE(log.find("Size: 1268 (free)"), std::string::npos) << log;
  EXPECT_GE(std::count(summary.begin(), summary.end(), '\n'), 6);
  // The picture marks each file's span from the run, and lifts the quiet
  // module well up so that it can be read.
  EXPECT_TRUE(std::regex_search(log, std::regex("demo.png: DEMO.MOD 0.1[0-9]-12.[0-9]+ s \\(\\+3[0-9] dB.*, "
                                                "CHORD.RAW 12.[0-9]+-15.[0-9]+ s")))
      << log;
  const std::string png = systest::readFile(d.file("demo.png"));
  ASSERT_GT(png.size(), 24u);
  const auto be32 = [&](size_t at) {
    return (uint32_t{uint8_t(png[at])} << 24) | (uint8_t(png[at + 1]) << 16) | (uint8_t(png[at + 2]) << 8) |
           uint8_t(png[at + 3]);
  };
  EXPECT_GT(be32(16), 1200u + 400) << "the spectrogram with the summary beside it";
  EXPECT_GT(be32(20), 400u + 40) << "the band of file names above the spectrogram";
}

}  // namespace
