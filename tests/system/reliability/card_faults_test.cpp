// Card faults during mounting, listing, module loading, pattern reads and RAW
// streaming: the console report, no hang beyond the bounded waits, the next
// file played where the player can, and the heap whole at every file's start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/system/reliability/card.h"

namespace {


size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class CardFaults : public reliability::OnCard<reliability::makeCard> {};
// The demo card, as a user first plays it.
class DemoCardFaults : public reliability::OnCard<reliability::makeDemoCard> {};

// A failed mount is reported once. A card that answers is tried again
// quietly, after about a second and then less often (every 4 s at the most):
// a fault that passes mounts it with the start-up's lines and plays it, one
// that lasts prints nothing more. An empty slot is only probed.
TEST_F(CardFaults, AFailedMountIsReportedOnceAndTriedAgainQuietly) {
  struct Case {
    std::string fault, report;
    bool passes;
    unsigned leastTries, mostTries;  // mounts begun (SEND_IF_COND) in 6.5 s
  } cases[] = {
      {"noresponse:cmd=0", "Card failed to init, breaking up...\r\n", false, 0, 0},
      {"r1:cmd=a41,value=1", "Card didn't return the ready state, breaking up...\r\n", false, 2, 3},
      {"notoken:cmd=9", "Card failed to init, breaking up...\r\n", false, 3, 4},
      {"notoken:cmd=17,times=1", "Init done...\r\n", true, 3, 3},  // the boot sector read fails once
  };
  for (const Case& c : cases) {
    auto r = play({"--fault", c.fault, "--until", "Playing file A.RAW"}, 6.5);
    const std::string said = c.report + "failed with -1.\r\n";
    EXPECT_NE(r.console.find(said), std::string::npos) << c.fault << r.console;
    EXPECT_EQ(count(r.console, "failed with"), 1u) << c.fault << r.console;
    const std::string s = stats();
    const auto tries = reliability::numbers(s, "card", "CMD8");
    const unsigned n = tries.empty() ? 0 : static_cast<unsigned>(tries[0]);
    EXPECT_GE(n, c.leastTries) << c.fault;
    EXPECT_LE(n, c.mostTries) << c.fault;
    if (!c.passes) {
      EXPECT_EQ(r.status, 5) << c.fault << r.errors;  // A.RAW never came
      ASSERT_GE(r.console.size(), said.size()) << c.fault;
      EXPECT_EQ(r.console.substr(r.console.size() - said.size()), said) << c.fault << r.console;
      continue;
    }
    EXPECT_EQ(r.status, 0) << c.fault << r.errors;
    EXPECT_NE(r.console.find(said + "Initializing... spiInit for SSP/SPI1\r\n"), std::string::npos)
        << c.fault << r.console;
    EXPECT_EQ(count(r.console, "OK!\r\nDirectory:"), 1u) << c.fault;
    EXPECT_LT(endTime(), 2) << c.fault;
  }
}

// Faults on one sector while the player runs: each is reported (or, inside the
// card kit's reads, survives silently), and the pass goes on to its end.
TEST_F(CardFaults, SectorFaultsWhilePlayingAreReportedAndPlaybackGoesOn) {
  unsigned raw = sector("A.RAW", 10 * 512);
  unsigned samples = sector("JUMPS.MOD", 4156);   // the loader's sample data
  unsigned pattern1 = sector("JUMPS.MOD", 2600);  // read only when the song reaches pattern 1
  std::string at = ",sector=";
  // One fault, one report: after it the card is back in step, so the next
  // command is answered as it should be (a wrong token once left the card
  // sending its block, and the next few commands failed on its data).
  struct Case {
    std::string fault, report;
    size_t reports;
  } cases[] = {
      {"r1:cmd=17,times=1,value=4" + at + std::to_string(raw),
       "cardresp: 4 fb_timeout: FFFF Unknown error 0xFF (see SanDisk docs p5-13).\r\n", 1},
      {"notoken:cmd=17,times=1" + at + std::to_string(raw),
       "cardresp: 0 fb_timeout: FFFF Unknown error 0xFF (see SanDisk docs p5-13).\r\n", 1},
      {"wrongtoken:cmd=17,times=1" + at + std::to_string(raw), "Unknown error 0xFC", 1},
      {"noresponse:cmd=17,times=1" + at + std::to_string(raw),
       "cardresp: FF fb_timeout: FFFF Unknown error 0xFF (see SanDisk docs p5-13).\r\n", 1},
      {"notoken:cmd=17,times=1" + at + std::to_string(samples), "Playing file B.RAW...\r\n", 0},
      {"notoken:cmd=17,times=1" + at + std::to_string(pattern1), "Playing file B.RAW...\r\n", 0},
      {"r1:cmd=17,times=1,value=64" + at + std::to_string(pattern1), "Playing file B.RAW...\r\n", 0},
  };
  for (const Case& c : cases) {
    auto r = play({"--fault", c.fault, "--until", "Played all"});
    EXPECT_EQ(r.status, 0) << c.fault << r.errors;
    EXPECT_NE(r.console.find(c.report), std::string::npos) << c.fault << r.console;
    EXPECT_NE(r.console.find("Playing file B.RAW...\r\n"), std::string::npos) << c.fault;
    EXPECT_EQ(count(r.console, "cardresp"), c.reports) << c.fault << r.console;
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

// A wrong token on the root directory's first sector, twice: each faulted
// read ends its pass, and nothing of it stays behind, neither in the window
// nor on the wire; the pass after them lists and plays every file again.
TEST_F(CardFaults, WrongTokenOnTheRootCostsOnlyTheFaultedPasses) {
  const std::string root = std::to_string(reliability::rootSector(*card_));
  auto r = play({"--fault", "wrongtoken:cmd=17,from=1,times=2,sector=" + root, "--until",
                 "Playing file B.RAW"}, 14);
  EXPECT_EQ(r.status, 0) << r.errors << r.console;
  const size_t jumps = r.console.find("Playing file JUMPS.MOD");
  ASSERT_NE(jumps, std::string::npos) << r.console;
  EXPECT_LE(count(r.console.substr(0, jumps), "Played all"), 2u) << r.console;
  EXPECT_TRUE(reliability::heapWholeAtEveryStart(stats()));
}

// The card pulled out while A.RAW streams and put back two seconds later: the
// file ends at once, one line says the card is lost, nothing more comes while
// it is away, and the card put back is brought up and listed as at start-up
// and played from its first file, without a reset.
TEST_F(CardFaults, CardPutBackIsMountedAgainAndPlayedFromTheStart) {
  play({"--until", "Played all"});
  const double start = reliability::numbers(stats(), "heap", "at").at(0);
  const double out = start + 0.3, back = out + 2;
  const std::string eject = "eject:from=" + std::to_string(out) + ",until=" + std::to_string(back);
  auto lost = play({"--fault", eject, "--until", "Card lost"}, 5);
  ASSERT_EQ(lost.status, 0) << lost.errors << lost.console;
  const double ended = reliability::numbers(stats(), "time", "seconds").at(0);
  EXPECT_LT(ended - out, 0.1) << "two failed blocks end the file";
  auto r = play({"--fault", eject, "--until", "Playing file JUMPS.MOD"}, 8);
  ASSERT_EQ(r.status, 0) << r.errors << r.console;
  const std::string again = "\r\nCard lost, looking for a card...\r\n"
                            "Initializing... spiInit for SSP/SPI1\r\n";
  EXPECT_NE(r.console.find("[audioStop]\r\n\r\r\n" + again.substr(2)), std::string::npos)
      << r.console;
  EXPECT_EQ(count(r.console, "Card lost"), 1u);
  EXPECT_EQ(count(r.console, "Played all"), 0u) << "no empty passes while the card is away";
  EXPECT_EQ(count(r.console, "OK!\r\nDirectory:\r\nA       RAW"), 2u) << r.console;
  const auto starts = reliability::numbers(stats(), "heap", "at");
  ASSERT_GE(starts.size(), 2u);  // A.RAW, and A.RAW again
  EXPECT_GT(starts[1], back);
  EXPECT_LT(starts[1], back + 1.3) << "a lost card is looked for about once a second";
  EXPECT_TRUE(reliability::heapWholeAtEveryStart(stats()));
}

// No card at reset: the failure is reported once, as always; a card put in
// later is mounted and played without a reset.
TEST_F(CardFaults, CardPutInAfterResetIsMountedAndPlayed) {
  auto r = play({"--fault", "eject:from=0,until=1.5", "--until", "Playing file A.RAW"}, 4);
  ASSERT_EQ(r.status, 0) << r.errors << r.console;
  EXPECT_NE(r.console.find("Card failed to init, breaking up...\r\nfailed with -1.\r\n"
                           "Initializing... spiInit for SSP/SPI1\r\n"),
            std::string::npos)
      << r.console;
  EXPECT_EQ(count(r.console, "failed with"), 1u);
}

// Taken out and put back while it was being brought up: the failure is said
// once, and the card, answering again, is mounted about a second later.
TEST_F(DemoCardFaults, CardReseatedDuringStartUpIsMounted) {
  auto r = play({"--fault", "eject:from=0.13,until=0.53", "--until", "Playing file DEMO.MOD"}, 4);
  ASSERT_EQ(r.status, 0) << r.errors << r.console;
  EXPECT_NE(r.console.find("failed with -1.\r\nInitializing... spiInit for SSP/SPI1\r\n"), std::string::npos)
      << r.console;
  EXPECT_EQ(count(r.console, "failed with"), 1u) << r.console;
  EXPECT_EQ(count(r.console, "OK!\r\nDirectory:\r\n"), 1u) << r.console;
  EXPECT_LT(endTime(), 1.6);
}

// One read left unanswered between DEMO.MOD and STREAMS.MOD (the last 90 ms
// before the next file's line: 12.70-12.79 s on this image) is answered when
// tried again: the card is not lost, and the pass goes on to STREAMS.MOD and
// CHORD.RAW.
TEST_F(DemoCardFaults, OneUnansweredReadAtAFileBoundaryIsTriedAgain) {
  ASSERT_EQ(play({"--until", "Playing file STREAMS.MOD"}, 30).status, 0);
  const double next = endTime();
  for (double before : {0.08, 0.01}) {
    const std::string fault = "noresponse:cmd=17,times=1,from=" + std::to_string(next - before);
    auto r = play({"--fault", fault, "--until", "Playing file CHORD.RAW"}, 40);
    EXPECT_EQ(r.status, 0) << fault << r.errors << r.console;
    EXPECT_EQ(count(r.console, "Card lost"), 0u) << fault << r.console;
    EXPECT_EQ(count(r.console, "Playing file DEMO.MOD"), 1u) << fault;
    EXPECT_EQ(count(r.console, "Playing file STREAMS.MOD"), 1u) << fault;
    EXPECT_LT(endTime(), 2 * next) << fault << ": no second pass";
  }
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
