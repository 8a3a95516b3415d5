// modrender's exit statuses: what it renders, what it refuses, and its options.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/system/tools/tooltest.h"

namespace {

using systest::ScratchDir;
using tooltest::q;

// Runs modrender in `dir`, so that the cases name their files plainly.
int modrender(const ScratchDir& dir, const std::string& args, std::string& log) {
  return tooltest::sh("cd " + q(dir.path()) + " && " + q(TOOL_MODRENDER) + " " + args, &log);
}

TEST(Modrender, ExitStatusSaysWhatWasRendered) {
  ScratchDir d("modrender");
  modgen::Module eight = tooltest::smallModule();
  eight.type = "8CHN";
  tooltest::writeModule(d.file("song.mod"), tooltest::smallModule());
  tooltest::writeModule(d.file("big.mod"), tooltest::smallModule(3200));
  tooltest::writeModule(d.file("eight.mod"), eight);
  systest::writeFile(d.file("empty.mod"), "");
  systest::writeFile(d.file("notes.mod"), std::string(339, 'x'));
  const struct {
    std::string args;
    int status;
    const char* says;
    bool writes;
  } cases[] = {
      {"song.mod", 0, "Sent ", true},
      {"big.mod", 0, "Samples 1 get no heap block and stream from the card.", true},
      {"big.mod --room", 0, "stream from the card; rendered as if the heap had room for them", true},
      {"eight.mod", 3, "A module for 8 channels (tag 8CHN): the player reads it as four channels", true},
      {"empty.mod", 4, "empty.mod is not a module the player reads: an empty file; nothing rendered", false},
      {"notes.mod", 4, "a text file; nothing rendered", false},
      {"song.mod --seconds -3", 1, "--seconds wants a number of seconds above 0, not '-3'", false},
      {"song.mod --seconds 2x", 1, "not '2x'", false},
      {"song.mod --seconds", 1, "--seconds wants a value", false},
      {"song.mod --frob", 1, "modrender: unknown option --frob", false},
      {"song.mod big.mod", 1, "one module at a time", false},
      {"--help", 0, "4 not a module the player reads", false},
  };
  std::string log;
  for (const auto& c : cases) {
    const std::string out = d.file("out.wav");
    std::remove(out.c_str());
    EXPECT_EQ(modrender(d, "-o out.wav " + c.args, log), c.status) << c.args << "\n" << log;
    EXPECT_NE(log.find(c.says), std::string::npos) << c.args << ": no '" << c.says << "'\n" << log;
    EXPECT_EQ(systest::readFile(out).size() > 44, c.writes) << c.args << "\n" << log;
  }
}

// What modrender says before it plays (the song walk) must not change what
// it renders: a slide without a speed takes the one the channel remembers,
// which the player starts at 0, not at the walk's last.
TEST(Modrender, RendersTheSameWhetherQuietOrNot) {
  ScratchDir d("modrender-quiet");
  modgen::Module m = tooltest::smallModule();
  m.samples[0].loopLength = static_cast<uint32_t>(m.samples[0].data.size());
  m.patterns[0].rows[0][0] = {428, 1, 0x2, 0x00};
  m.patterns[0].rows[4][0] = {0, 0, 0x2, 0x07};
  tooltest::writeModule(d.file("slide.mod"), m);
  std::string log;
  ASSERT_EQ(modrender(d, "slide.mod --raw loud.raw", log), 0) << log;
  ASSERT_EQ(modrender(d, "slide.mod --quiet --raw quiet.raw", log), 0) << log;
  EXPECT_TRUE(systest::readFile(d.file("loud.raw")) == systest::readFile(d.file("quiet.raw")));
}

}  // namespace
