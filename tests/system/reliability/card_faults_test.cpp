// Card faults during mounting, listing, module loading, pattern reads and RAW
// streaming: the console report, no hang beyond the bounded waits, the next
// file played where the player can, and the heap whole at every file's start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/system/reliability/card.h"

namespace {

using systest::runSim;
using systest::ScratchDir;

class CardFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir("faults");
    card_ = new std::string(reliability::makeCard(*dir_));
  }
  static void TearDownTestSuite() {
    delete card_;
    delete dir_;
  }
  // Runs the card with `extra` options until the first pass ends.
  systest::SimResult play(const std::vector<std::string>& extra, double seconds = 20) {
    std::vector<std::string> args = {systest::playerElf(), "--card", *card_, "--stats",
                                     dir_->file("stats.json"), "--seconds", std::to_string(seconds)};
    args.insert(args.end(), extra.begin(), extra.end());
    return runSim(args, *dir_);
  }
  std::string stats() { return systest::readFile(dir_->file("stats.json")); }
  static unsigned sector(const std::string& file, unsigned offset) {
    return reliability::sectorOf(*card_, file, offset);
  }
  static ScratchDir* dir_;
  static std::string* card_;
};
ScratchDir* CardFaults::dir_ = nullptr;
std::string* CardFaults::card_ = nullptr;

// A mount that fails stops there: the error code, and nothing after it.
TEST_F(CardFaults, MountFailuresReportTheirCodeAndStop) {
  struct Case {
    std::string fault, report;
  } cases[] = {
      {"noresponse:cmd=0", "Card failed to init, breaking up...\r\n"},
      {"r1:cmd=a41,value=1", "Card didn't return the ready state, breaking up...\r\n"},
      {"notoken:cmd=17,times=1", "Init done...\r\n"},  // the boot sector read fails
      {"notoken:cmd=9", "Card failed to init, breaking up...\r\n"},
  };
  for (const Case& c : cases) {
    auto r = play({"--fault", c.fault}, 3);
    EXPECT_EQ(r.status, 0) << c.fault << r.errors;
    std::string tail = c.report + "failed with -1.\r\n";
    ASSERT_GE(r.console.size(), tail.size()) << c.fault;
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail) << c.fault << r.console;
  }
}

// Faults on one sector while the player runs: each is reported (or, inside the
// card kit's reads, survives silently), and the pass goes on to its end.
TEST_F(CardFaults, SectorFaultsWhilePlayingAreReportedAndPlaybackGoesOn) {
  unsigned raw = sector("A.RAW", 10 * 512);
  unsigned samples = sector("JUMPS.MOD", 4156);   // the loader's sample data
  unsigned pattern1 = sector("JUMPS.MOD", 2600);  // read only when the song reaches pattern 1
  std::string at = ",sector=";
  struct Case {
    std::string fault, report;
  } cases[] = {
      {"r1:cmd=17,times=1,value=4" + at + std::to_string(raw),
       "cardresp: 4 fb_timeout: FFFF Unknown error 0xFF (see SanDisk docs p5-13).\r\n"},
      {"notoken:cmd=17,times=1" + at + std::to_string(raw),
       "cardresp: 0 fb_timeout: FFFF Unknown error 0xFF (see SanDisk docs p5-13).\r\n"},
      {"wrongtoken:cmd=17,times=1" + at + std::to_string(raw), "Unknown error 0xFC"},
      {"noresponse:cmd=17,times=1" + at + std::to_string(raw),
       "cardresp: FF fb_timeout: FFFF Unknown error 0xFF (see SanDisk docs p5-13).\r\n"},
      {"notoken:cmd=17,times=1" + at + std::to_string(samples), "Playing file B.RAW...\r\n"},
      {"notoken:cmd=17,times=1" + at + std::to_string(pattern1), "Playing file B.RAW...\r\n"},
      {"r1:cmd=17,times=1,value=64" + at + std::to_string(pattern1), "Playing file B.RAW...\r\n"},
  };
  for (const Case& c : cases) {
    auto r = play({"--fault", c.fault, "--until", "Played all"});
    EXPECT_EQ(r.status, 0) << c.fault << r.errors;
    EXPECT_NE(r.console.find(c.report), std::string::npos) << c.fault << r.console;
    EXPECT_NE(r.console.find("Playing file B.RAW...\r\n"), std::string::npos) << c.fault;
    std::string s = stats();
    EXPECT_TRUE(reliability::heapWholeAtEveryStart(s)) << c.fault;
    EXPECT_EQ(s.find("\"overflow\": true"), std::string::npos) << c.fault;
  }
}

// A card as slow as the SD read time-out allows (100 ms to every data token)
// still mounts and plays every file; RAW sectors simply come late.
TEST_F(CardFaults, SlowCardAtTheReadTimeOutStillPlaysEveryFile) {
  auto r = play({"--card-latency", "100000", "--until", "Played all"}, 45);
  EXPECT_EQ(r.status, 0) << r.errors << r.console;
  for (const char* f : {"A.RAW", "JUMPS.MOD", "B.RAW"})
    EXPECT_NE(r.console.find(std::string("Playing file ") + f), std::string::npos) << f;
  EXPECT_TRUE(reliability::heapWholeAtEveryStart(stats()));
}

// The card pulled out while B.RAW streams: every later read fails within its
// bound and the file ends; the heap is whole.
TEST_F(CardFaults, CardEjectedMidFileEndsTheFile) {
  play({"--until", "Played all"});
  auto starts = reliability::numbers(stats(), "heap", "at");
  ASSERT_EQ(starts.size(), 3u);
  std::string from = std::to_string(starts[2] + 0.27);
  auto r = play({"--fault", "eject:from=" + from}, 25);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.console.find("cardresp: FF fb_timeout: FFFF Unknown error 0xFF"), std::string::npos);
  size_t stop = r.console.rfind("[audioStop]"), b = r.console.rfind("Playing file B.RAW");
  ASSERT_NE(stop, std::string::npos);
  EXPECT_GT(stop, b);  // B.RAW ended: each failed read is bounded
  EXPECT_TRUE(reliability::heapWholeAtEveryStart(stats()));
  EXPECT_EQ(stats().find("\"overflow\": true"), std::string::npos);
}

// The measured stacks stay within the bound the arm build proved, which in
// turn fits the stacks; pattern loads from inside the mixer reach the deepest.
TEST_F(CardFaults, MeasuredStacksStayWithinTheProvedBound) {
  auto r = play({"--until", "Played all"});
  ASSERT_EQ(r.status, 0) << r.errors;
  std::string s = stats();
  int sys = reliability::staticBound("system"), irq = reliability::staticBound("irq");
  ASSERT_GT(sys, 0) << "build/arm/player.stack.json missing";
  EXPECT_LE(sys, 436);
  EXPECT_LE(irq, 32);
  EXPECT_GT(reliability::deepest(s, "sys"), 0);
  EXPECT_LE(reliability::deepest(s, "sys"), sys);
  EXPECT_LE(reliability::deepest(s, "irq"), irq);
}

}  // namespace
