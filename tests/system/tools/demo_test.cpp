// The front door's scripts as make runs them: the demo into a scratch folder
// (the three files play, the label and README.TXT are skipped, the outputs and
// the summary appear, with the streamed module's CPU share), a build step's one
// line, and the tests' combined count.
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
  EXPECT_GE(std::count(summary.begin(), summary.end(), '\n'), 8);
  // The picture marks each file's span from the run, and lifts the quiet
  // module well up so that it can be read.
  EXPECT_TRUE(std::regex_search(log, std::regex("demo.png: DEMO.MOD 0.1[0-9]-[0-9.]+ s \\(\\+3[0-9] dB.*, "
                                                "STREAMS.MOD [0-9.]+-[0-9.]+ s.*, CHORD.RAW [0-9.]+-[0-9.]+ s")))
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

TEST(FrontDoor, AFailedBuildStepShowsItsErrorAndKeepsItsStatus) {
  systest::ScratchDir d("quietly");
  const std::string step = q(systest::sourceDir() + "/scripts/quietly") + " " + q(d.file("step.log")) + " 'build x' ";
  std::string log;
  EXPECT_EQ(systest::sh(step + "sh -c 'echo compiling; echo \"a.cpp:1:2: error: no\"; exit 3'", &log), 3);
  EXPECT_NE(log.find("build x ... FAILED (full log: " + d.file("step.log") + ")\na.cpp:1:2: error: no"),
            std::string::npos) << log;
  EXPECT_EQ(log.find("compiling"), std::string::npos) << "progress stays in the log\n" << log;
  log.clear();
  EXPECT_EQ(systest::sh(step + "echo compiling", &log), 0);
  EXPECT_EQ(log, "build x ... done\n");
}

// Two suites of a small project, one with a failing test: its output shows,
// the count covers both, and the status says it failed.
TEST(FrontDoor, TestSummaryCountsBothSuitesAndFailsOnAFailure) {
  systest::ScratchDir d("run-tests");
  for (const char* suite : {"one", "two"}) {
    const std::string dir = d.file(suite);
    std::string tests = std::string("add_test(NAME ok COMMAND true)\n") +
                        (std::string(suite) == "two" ? "add_test(NAME bad COMMAND sh -c \"echo why it failed; exit 1\")\n" : "");
    ASSERT_EQ(systest::sh("mkdir -p " + q(dir + "/src")), 0);
    systest::writeFile(dir + "/src/CMakeLists.txt",
                       "cmake_minimum_required(VERSION 3.21)\nproject(t NONE)\nenable_testing()\n" + tests);
    std::string log;
    ASSERT_EQ(systest::sh("cmake -S " + q(dir + "/src") + " -B " + q(dir + "/build"), &log), 0) << log;
  }
  std::string log;
  EXPECT_EQ(systest::sh(q(systest::sourceDir() + "/scripts/run-tests") + " 2 " + q(d.file("one/build")) + " " +
                            q(d.file("two/build")), &log), 1);
  EXPECT_NE(log.find("build tests ... 1 passed\n"), std::string::npos) << log;
  EXPECT_NE(log.find("why it failed"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("2 passed, 1 failed\n")) << log;
}

}  // namespace
