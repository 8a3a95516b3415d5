// The reliability tests' card and the few stats figures they read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/system/common/systest.h"

namespace reliability {

// runSim without a shell between: the arguments go to lpc-sim as they are,
// each up to the system's limit for one argument (a long console flood).
systest::SimResult runSimDirect(const std::vector<std::string>& args,
                                const systest::ScratchDir& dir);

// A.RAW (1 s), JUMPS.MOD (three patterns, pattern loads while it plays),
// B.RAW (0.3 s) on a FAT16 card without a partition table; returns its path.
std::string makeCard(const systest::ScratchDir& dir);
// The demo card (scripts/make-demo-card): DEMO.MOD, STREAMS.MOD, CHORD.RAW
// and a skipped README.TXT; returns its path.
std::string makeDemoCard(const systest::ScratchDir& dir);
// The first sector of makeCard's root directory.
unsigned rootSector(const std::string& card);
// The card sector of a file's byte `offset` on that card.
unsigned sectorOf(const std::string& card, const std::string& file, unsigned offset);

// Every `"key": N` number inside the stats' top-level `section` (e.g. "heap").
std::vector<double> numbers(const std::string& json, const std::string& section,
                            const std::string& key);
// True when the stats say the heap was one free 5,120-byte block at every
// file's start (the first file may find it not yet set up).
bool heapWholeAtEveryStart(const std::string& json);
// The deepest use of a mode's stack, or -1.
int deepest(const std::string& json, const std::string& mode);
// The static bound the arm build proved for "system" or "irq", or -1.
int staticBound(const std::string& context);

// One card, made once per suite by `make`, and runs of the image on it with
// the run's statistics in stats.json.
template <std::string (*make)(const systest::ScratchDir&)>
class OnCard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new systest::ScratchDir(::testing::UnitTest::GetInstance()->current_test_suite()->name());
    card_ = new std::string(make(*dir_));
  }
  static void TearDownTestSuite() {
    delete card_;
    delete dir_;
  }
  // Runs the card with `extra` options for at most `seconds`.
  systest::SimResult play(const std::vector<std::string>& extra, double seconds = 20) {
    std::vector<std::string> args = {systest::playerElf(), "--card", *card_, "--stats",
                                     dir_->file("stats.json"), "--seconds", std::to_string(seconds)};
    args.insert(args.end(), extra.begin(), extra.end());
    return runSimDirect(args, *dir_);
  }
  std::string stats() { return systest::readFile(dir_->file("stats.json")); }
  // The simulated time at which the last run stopped.
  double endTime() { return numbers(stats(), "time", "seconds").at(0); }
  static unsigned sector(const std::string& file, unsigned offset) { return sectorOf(*card_, file, offset); }
  static inline systest::ScratchDir* dir_ = nullptr;
  static inline std::string* card_ = nullptr;
};

}  // namespace reliability
