// Hostile users on the real image: a console flood of every key and random
// bytes, chattering and long-held buttons, and the next-file key and button at
// every stage of a file. Nothing is lost: the next file starts, the heap is whole.
// Each run stops as soon as the file after the one under test has started.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/system/reliability/card.h"

namespace {

using systest::runSim;
using systest::ScratchDir;

const char* const kNextFile[] = {"Playing file JUMPS.MOD...\r\n", "Playing file B.RAW...\r\n",
                                 "Played all, starting over...\r\nPlaying file A.RAW...\r\n"};

std::string at(double t) {
  char b[32];
  std::snprintf(b, sizeof b, "%.4f", t);
  return b;
}

class HostileUsers : public reliability::OnCard<reliability::makeCard> {
 protected:
  static void SetUpTestSuite() {
    OnCard::SetUpTestSuite();
    auto r = runSim({systest::playerElf(), "--card", *card_, "--until", kNextFile[1], "--seconds",
                     "20", "--stats", dir_->file("base.json")},
                    *dir_);
    ASSERT_EQ(r.status, 0) << r.errors;
    starts_ = reliability::numbers(systest::readFile(dir_->file("base.json")), "heap", "at");
    ASSERT_EQ(starts_.size(), 3u);
  }
  void expectSound(const std::string& what) {
    std::string s = stats();
    EXPECT_TRUE(reliability::heapWholeAtEveryStart(s)) << what;
    EXPECT_EQ(s.find("\"overflow\": true"), std::string::npos) << what;
    EXPECT_EQ(s.find("\"fault\": true"), std::string::npos) << what;
  }
  // Key n and the next button at `after` seconds into file `file` (its start
  // from `starts`); `before` is input that brings the run there. The file
  // after it must start with the heap whole.
  void nextAtStages(int file, const std::vector<double>& starts, std::vector<double> afters,
                    const std::string& beforeKeys = "") {
    for (double after : afters) {
      double t = starts[file] + after;
      for (bool key : {true, false}) {
        std::string keys = beforeKeys;
        std::vector<std::string> how;
        if (key) keys += (keys.empty() ? "" : " ") + at(t) + ":n";
        else how = {"--press", at(t) + "-" + at(t + 0.4) + ":next"};
        if (!keys.empty()) how.insert(how.end(), {"--keys", keys});
        how.insert(how.end(), {"--until", kNextFile[file]});
        auto r = play(how);
        std::string what = "file " + std::to_string(file) + " at +" + at(after) +
                           (key ? " key n" : " button next");
        EXPECT_EQ(r.status, 0) << what << r.errors;
        expectSound(what);
      }
    }
  }
  static inline std::vector<double> starts_;  // A.RAW, JUMPS.MOD, B.RAW
};

// Console input at the full bit rate (11,520 bytes a second) from `from` for
// `seconds`: the keys in order, then random bytes other than `banned`. One --keys item per half second
// keeps each argument short of the system's limit.
std::vector<std::string> flood(double from, double seconds, const std::string& keys,
                               const std::string& banned) {
  std::vector<std::string> args;
  std::mt19937 rng(11);
  for (double t = from; t < from + seconds; t += 0.5) {
    std::string text;
    for (size_t bytes = 0; bytes < 5760;) {
      text += keys;
      bytes += keys.size();
      for (int i = 0; i < 24; ++i) {
        unsigned c = rng() & 0xFF;
        if (c == '\\' || banned.find(static_cast<char>(c)) != std::string::npos) continue;
        char b[8];
        std::snprintf(b, sizeof b, "\\x%02X", c);
        text += b;
        ++bytes;
      }
    }
    args.insert(args.end(), {"--keys", at(t) + ":" + text});
  }
  return args;
}

// Every key, the skipping ones too, walks the card without a loss (p in
// pairs); every other key and random bytes for the whole of a RAW file and a
// module leave both playing to their ends, however slowly the prints let them.
TEST_F(HostileUsers, ConsoleFloodOfEveryKeyAndRandomBytes) {
  auto skipping = flood(0.3, 1, "nmMqwer+=-_bzx\\spp", "p");
  skipping.insert(skipping.end(), {"--until", kNextFile[2]});
  auto walk = play(skipping);
  EXPECT_EQ(walk.status, 0) << walk.errors;
  expectSound("every key");

  // Without p: the UART drops bytes the player has no time to read, and a
  // lost half of a pair would leave the output paused.
  auto others = flood(starts_[0] - 0.05, starts_[2] + 0.1, "qwer+=-_bzx\\s", "pnmM");
  others.insert(others.end(), {"--until", kNextFile[1]});
  auto r = play(others, 30);
  EXPECT_EQ(r.status, 0) << r.errors;
  expectSound("every other key");
  auto starts = reliability::numbers(stats(), "heap", "at");
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_GE(starts[1], starts_[1] - 0.01);  // A.RAW whole
  EXPECT_GE(starts[2] - starts[1], starts_[2] - starts_[1] - 0.01);  // JUMPS.MOD whole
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
  auto chatter = play({"--press", press, "--until", kNextFile[1]});
  EXPECT_EQ(chatter.status, 0) << chatter.errors;
  EXPECT_EQ(chatter.console.find("[audioPause]"), std::string::npos);
  auto chatterStarts = reliability::numbers(stats(), "heap", "at");
  ASSERT_EQ(chatterStarts.size(), 3u);
  EXPECT_NEAR(chatterStarts[2], starts_[2], 0.05);  // JUMPS.MOD played to its end

  auto hold = play({"--press", at(starts_[0] + 0.1) + "-" + at(starts_[0] + 3) + ":next",
                    "--until", kNextFile[1]});
  EXPECT_EQ(hold.status, 0) << hold.errors;
  auto holdStarts = reliability::numbers(stats(), "heap", "at");
  ASSERT_EQ(holdStarts.size(), 3u);
  EXPECT_LT(holdStarts[1], starts_[1] - 0.3);      // A.RAW cut short
  EXPECT_NEAR(holdStarts[2] - holdStarts[1], starts_[2] - starts_[1], 0.05);  // JUMPS whole
  expectSound("hold");
}

// The stages: while a file loads, while the RAW ring is primed, while it
// streams or mixes, and at its very end.
TEST_F(HostileUsers, NextAtEveryStageOfTheFirstRawFile) {
  nextAtStages(0, starts_, {0.001, 0.01, 0.5, 0.98});
}

TEST_F(HostileUsers, NextAtEveryStageOfTheModule) {
  nextAtStages(1, starts_, {0.001, 0.03, 1.5});
}

// The last file, reached by skipping the module: its next file is the
// first one again.
TEST_F(HostileUsers, NextAtEveryStageOfTheLastRawFile) {
  const std::string skip = at(starts_[1] + 0.05) + ":n";
  auto r = play({"--keys", skip, "--until", kNextFile[1]});
  ASSERT_EQ(r.status, 0) << r.errors;
  auto starts = reliability::numbers(stats(), "heap", "at");
  ASSERT_EQ(starts.size(), 3u);
  nextAtStages(2, starts, {0.002, 0.25}, skip);
}

}  // namespace
