// A few simulated minutes of the soak: the mixed card over three shards, with
// the checks of scripts/soak (no fault, stacks, heap, underrun kinds).
#include <gtest/gtest.h>

#include <string>

#include "tests/system/reliability/card.h"

TEST(Soak, MixedCardForAFewSimulatedMinutes) {
  systest::ScratchDir dir("soak");
  std::string log;
  int status = systest::sh("python3 " + systest::sourceDir() + "/scripts/soak --hours 0.04 --jobs 3" +
                               " --build " + PLAYER_BINARY_DIR + " --elf " + systest::playerElf() +
                               " --out " + dir.path(),
                           &log);
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("soak: passed"), std::string::npos) << log;
}
