// Hostile users on the real image: a console flood of every key and random
// bytes, chattering and long-held buttons, and the next-file key and button at
// every stage of a file. Nothing is lost: the next file starts, the heap is whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/system/reliability/card.h"

namespace {

using systest::runSim;
using systest::ScratchDir;

class HostileUsers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("users");
    card_ = new std::string(reliability::makeCard(*dir_));
    auto r = runSim({systest::playerElf(), "--card", *card_, "--until", "Played all", "--seconds",
                     "20", "--stats", dir_->file("base.json")},
                    *dir_);
    ASSERT_EQ(r.status, 0) << r.errors;
    starts_ = reliability::numbers(systest::readFile(dir_->file("base.json")), "heap", "at");
    ASSERT_EQ(starts_.size(), 3u);
  }
  static void TearDownTestSuite() {
    delete card_;
    delete dir_;
  }
  systest::SimResult play(const std::vector<std::string>& extra, double seconds = 20) {
    std::vector<std::string> args = {systest::playerElf(), "--card", *card_, "--stats",
                                     dir_->file("stats.json"), "--seconds", std::to_string(seconds)};
    args.insert(args.end(), extra.begin(), extra.end());
    return runSim(args, *dir_);
  }
  std::string stats() { return systest::readFile(dir_->file("stats.json")); }
  static ScratchDir* dir_;
  static std::string* card_;
  static std::vector<double> starts_;  // A.RAW, JUMPS.MOD, B.RAW
};
ScratchDir* HostileUsers::dir_ = nullptr;
std::string* HostileUsers::card_ = nullptr;
std::vector<double> HostileUsers::starts_;

std::string at(double t) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4f", t);
  return b;
}

// Every key and random bytes at the full bit rate for three seconds; the pause
// key only in pairs, so the flood leaves the output running.
TEST_F(HostileUsers, ConsoleFloodOfEveryKeyAndRandomBytes) {
  std::string text;
  std::mt19937 rng(11);
  const std::string keys = "nmMqwer+=-_bzx\\s";
  while (text.size() < 30000) {
    text += keys + "pp";
    for (int i = 0; i < 24; ++i) {
      unsigned c = rng() & 0xFF;
      if (c == 'p' || c == '\\') continue;
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      text += b;
    }
  }
  auto r = play({"--keys", "0.3:" + text, "--until", "Played all, starting over...\r\nPlaying file A.RAW",
                 "--seconds", "40"}, 40);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(reliability::heapWholeAtEveryStart(stats()));
  EXPECT_EQ(stats().find("\"overflow\": true"), std::string::npos);
  EXPECT_EQ(stats().find("\"fault\": true"), std::string::npos);
}

// Chatter shorter than the debounce does nothing; one long hold of next skips
// exactly one file however long it is held.
TEST_F(HostileUsers, ChatteringButtonsAndOneLongHold) {
  std::string press;
  for (int i = 0; i < 200; ++i) {
    double t = starts_[1] + 0.1 + i * 0.002;
    for (const char* b : {"next", "pause", "up", "down"})
      press += at(t) + "-" + at(t + 0.0002) + ":" + b + " ";
  }
  auto chatter = play({"--press", press, "--until", "Played all"});
  EXPECT_EQ(chatter.status, 0) << chatter.errors;
  EXPECT_EQ(chatter.console.find("[audioPause]"), std::string::npos);
  auto chatterStarts = reliability::numbers(stats(), "heap", "at");
  ASSERT_EQ(chatterStarts.size(), 3u);
  EXPECT_NEAR(chatterStarts[2], starts_[2], 0.05);  // JUMPS.MOD played to its end

  auto hold = play({"--press", at(starts_[0] + 0.1) + "-" + at(starts_[0] + 3) + ":next",
                    "--until", "Played all"});
  EXPECT_EQ(hold.status, 0) << hold.errors;
  auto holdStarts = reliability::numbers(stats(), "heap", "at");
  ASSERT_EQ(holdStarts.size(), 3u);
  EXPECT_LT(holdStarts[1], starts_[1] - 0.3);      // A.RAW cut short
  EXPECT_NEAR(holdStarts[2] - holdStarts[1], starts_[2] - starts_[1], 0.05);  // JUMPS whole
  EXPECT_TRUE(reliability::heapWholeAtEveryStart(stats()));
}

// Key n and the next button at each stage of a file: while it loads, while
// the RAW ring is primed, while it streams or mixes, and at its very end.
TEST_F(HostileUsers, NextAtEveryStageOfAFile) {
  struct Stage {
    int file;
    double after;
  } stages[] = {{0, 0.001}, {0, 0.01}, {0, 0.5}, {0, 0.98}, {1, 0.001}, {1, 0.03},
                {1, 1.5},   {2, 0.002}, {2, 0.25}};
  for (const Stage& s : stages) {
    double t = starts_[s.file] + s.after;
    for (bool key : {true, false}) {
      std::vector<std::string> how =
          key ? std::vector<std::string>{"--keys", at(t) + ":n"}
              : std::vector<std::string>{"--press", at(t) + "-" + at(t + 0.4) + ":next"};
      how.insert(how.end(), {"--until", "Played all, starting over...\r\nPlaying file A.RAW"});
      auto r = play(how, 25);
      EXPECT_EQ(r.status, 0) << s.file << " " << s.after << " " << key << r.errors;
      EXPECT_TRUE(reliability::heapWholeAtEveryStart(stats())) << s.file << " " << s.after;
      EXPECT_EQ(stats().find("\"overflow\": true"), std::string::npos);
    }
  }
}

}  // namespace
