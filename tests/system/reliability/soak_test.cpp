// A short soak on the real image: a mixed card of RAW files, modules and a
// file the player skips, several passes per case, one case per seed so ctest
// runs them side by side. The checks of scripts/soak (make soak, for hours):
// no fault, no stack overflow, the deepest stack per mode no deeper than in
// the first pass, the heap one free block at every file's start, and no
// underrun at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/system/common/json.h"
#include "tests/system/reliability/card.h"

namespace {

constexpr int kPasses = 4;

class Soak : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new systest::ScratchDir("soak");
    std::string log;
    const systest::ScratchDir& d = *dir_;
    ASSERT_EQ(systest::sh(std::string(PLAYER_MODGEN) + " --suite " + d.path(), &log), 0) << log;
    ASSERT_EQ(systest::sh("sox -n -r 44100 -b 16 -e signed -c 1 -t raw " + d.file("SINE.RAW") +
                              " synth 0.5 sine 440 vol 0.5 && sox -n -r 44100 -b 16 -e unsigned"
                              " -c 1 -t raw " + d.file("SWEEP.RAW") +
                              " synth 0.3 sine 200-4000 vol 0.5 && head -c 1200 " +
                              d.file("SINE.RAW") + " > " + d.file("SHORT.RAW") +
                              " && echo not played > " + d.file("README.TXT"),
                          &log),
              0)
        << log;
    card_ = new std::string(d.file("soak.img"));
    systest::makeCard(*card_, 16, "-F 16",
                      {d.file("SINE.RAW"), d.file("README.TXT"),
                       d.file("JUMPS.MOD"), d.file("SWEEP.RAW"), d.file("SHORT.RAW")});
  }
  static void TearDownTestSuite() {
    delete card_;
    delete dir_;
  }
  std::string run(int seed, const std::string& name, const std::vector<std::string>& how) {
    std::vector<std::string> args = {systest::playerElf(), "--card", *card_, "--seed",
                                     std::to_string(seed), "--stats", dir_->file(name)};
    args.insert(args.end(), how.begin(), how.end());
    auto r = systest::runSim(args, *dir_);
    EXPECT_EQ(r.status, 0) << r.errors;
    return systest::readFile(dir_->file(name));
  }
  static systest::ScratchDir* dir_;
  static std::string* card_;
};
systest::ScratchDir* Soak::dir_ = nullptr;
std::string* Soak::card_ = nullptr;

// The file each underrun stretch fell in: its name and how long after its start.
struct Where {
  std::string line;
  double since;
};

TEST_P(Soak, SeveralPassesOfAMixedCard) {
  const int seed = GetParam();
  const std::string tag = std::to_string(seed);
  std::string first = run(seed, "first-" + tag + ".json",
                          {"--until", "Played all", "--seconds", "60"});
  double pass = reliability::numbers(first, "time", "seconds").at(0);
  std::string all = run(seed, "all-" + tag + ".json",
                        {"--seconds", std::to_string(pass * kPasses + 0.2)});

  EXPECT_EQ(all.find("\"fault\": true"), std::string::npos);
  EXPECT_EQ(all.find("\"overflow\": true"), std::string::npos);
  for (const char* mode : {"sys", "irq"}) {
    EXPECT_GT(reliability::deepest(first, mode), 0) << mode;
    EXPECT_EQ(reliability::deepest(all, mode), reliability::deepest(first, mode)) << mode;
  }
  EXPECT_TRUE(reliability::heapWholeAtEveryStart(all));
  auto starts = reliability::numbers(all, "heap", "at");
  EXPECT_GE(starts.size(), 4u * kPasses);  // four files played a pass

  // No underrun: a new pattern's rows are read between passes, and a RAW file
  // has its heap map printed before the output starts. Each stretch is named
  // by its file.
  std::string text = systest::readFile(dir_->file("all-" + tag + ".json"));
  auto at = reliability::numbers(all, "underruns", "at");
  auto frames = reliability::numbers(all, "underruns", "frames");
  ASSERT_EQ(at.size(), frames.size());
  size_t heapAt = 0;
  std::vector<std::string> lines;
  for (size_t p = text.find("\"line\": \""); p != std::string::npos;
       p = text.find("\"line\": \"", p + 1))
    lines.push_back(text.substr(p + 9, text.find('"', p + 9) - p - 9));
  ASSERT_EQ(lines.size(), starts.size());
  for (size_t i = 0; i < at.size(); ++i) {
    while (heapAt + 1 < starts.size() && starts[heapAt + 1] <= at[i]) ++heapAt;
    ADD_FAILURE() << frames[i] << " frames in " << lines[heapAt] << " " << at[i] - starts[heapAt]
                  << " s after its start";
  }
  EXPECT_EQ(reliability::numbers(all, "underruns", "slots").at(0), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, Soak, ::testing::Values(1, 2, 3));

// scripts/soak itself, on shards shorter than one pass (make soak HOURS=0.02 on
// many cores): a shard's stacks can only be shallower than its first pass's,
// which is no growth, and the run says it was short. Its card streams samples:
// the deepest stack it reports covers the streamed module played alone.
TEST(SoakScript, ShardsShorterThanAPassPassAndTheCardStreams) {
  systest::ScratchDir d("soak-script");
  std::string log;
  const int status = systest::sh(systest::sourceDir() + "/scripts/soak --hours 0.001 --jobs 2 --out " +
                                     d.path() + " --build " + PLAYER_BINARY_DIR + " --elf " +
                                     systest::playerElf(),
                                 &log);
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("2 of 2 shards ran"), std::string::npos) << log;
  EXPECT_NE(log.find("shorter than one pass"), std::string::npos) << log;
  EXPECT_EQ(log.find("grew"), std::string::npos) << log;
  EXPECT_NE(systest::readFile(d.file("first-1.txt")).find("Streaming"), std::string::npos);

  systest::makeCard(d.file("streams.img"), 16, "-F 16", {d.file("files/STREAMS.MOD")});
  auto r = systest::runSim({systest::playerElf(), "--card", d.file("streams.img"), "--until",
                            "Played all", "--seconds", "30", "--stats", d.file("streams.json")},
                           d);
  ASSERT_EQ(r.status, 0) << r.errors;
  const int alone = reliability::deepest(systest::readFile(d.file("streams.json")), "sys");
  const systest::Json summary = systest::readJson(d.file("summary.json"));
  EXPECT_GT(alone, 0);
  EXPECT_GE(summary["deepest"]["sys"].number(), alone);
  EXPECT_LE(alone, reliability::staticBound("system"));
}

}  // namespace
