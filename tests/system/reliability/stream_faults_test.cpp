// Card faults while samples stream: a failed refill silences its channel,
// the song goes on and ends, the next file plays and the heap is whole at its
// start; a card pulled out ends the file within the bounded waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/modgen/modgen.h"
#include "tests/system/reliability/card.h"

namespace {

using systest::ScratchDir;

// Four 6 KB looping samples (none fits the heap), notes every 16 rows on all
// channels, one pattern at speed 3: 3.8 s.
modgen::Module streamed() {
  modgen::Module m;
  m.title = "streamed";
  for (int s = 0; s < 4; ++s) {
    m.samples[s].data = modgen::saw(6144, 48 + 16 * s);
    m.samples[s].loopLength = 6144;
  }
  m.patterns.resize(1);
  for (int r = 0; r < modgen::kRows; r += 16)
    for (int c = 0; c < modgen::kChannels; ++c)
      m.patterns[0].rows[r][c] = {static_cast<uint16_t>(160 + 40 * c), static_cast<uint8_t>(c + 1), 0, 0};
  m.patterns[0].rows[0][1].effect = 0xF;
  m.patterns[0].rows[0][1].param = 3;
  m.orders = {0};
  return m;
}

TEST(StreamFaults, AFailedRefillSilencesItsChannelAndTheSongGoesOn) {
  ScratchDir d("stream-faults");
  const std::vector<uint8_t> bytes = modgen::write(streamed());
  systest::writeFile(d.file("STREAM.MOD"), std::string(bytes.begin(), bytes.end()));
  const auto tail = modgen::write(modgen::suite().front().second);
  systest::writeFile(d.file("TAIL.MOD"), std::string(tail.begin(), tail.end()));
  const std::string card = d.file("card.img");
  systest::makeCard(card, 32, "-F 16", {d.file("STREAM.MOD"), d.file("TAIL.MOD")});
  // Sample 3's data, read only by its refills (the loader reads headers and patterns).
  const std::string sector = std::to_string(reliability::sectorOf(card, "STREAM.MOD", 2108 + 2 * 6144 + 3000));
  const struct {
    std::string fault;
    bool nextPlays;
  } cases[] = {
      {"notoken:cmd=17,times=2,sector=" + sector, true},
      {"wrongtoken:cmd=17,sector=" + sector, true},
      {"noresponse:cmd=17,from=1.5,until=2.5", true},
      {"eject:from=2", false},
  };
  for (const auto& c : cases) {
    auto r = systest::runSim({systest::playerElf(), "--card", card, "--fault", c.fault, "--stats",
                              d.file("stats.json"), "--seconds", "12", "--until",
                              c.nextPlays ? "Playing file TAIL.MOD" : "Closing..."},
                             d);
    EXPECT_EQ(r.status, 0) << c.fault << r.errors << r.console;
    EXPECT_NE(r.console.find("Streaming 4 samples from the card."), std::string::npos) << c.fault;
    const std::string s = systest::readFile(d.file("stats.json"));
    EXPECT_EQ(s.find("\"fault\": true"), std::string::npos) << c.fault;
    if (c.nextPlays) {
      EXPECT_TRUE(reliability::heapWholeAtEveryStart(s)) << c.fault;
    }
  }
}

}  // namespace
