// playRAW end to end on the fake board: what the DAC is sent, which sectors
// are read, and the order of start, heap map, close, stop and frees.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "firmware/app/controls.h"
#include "firmware/audio/audio.h"
#include "firmware/stream/rawplay.h"
#include "tests/unit/audio/support/fake_console.h"
#include "tests/unit/raw/raw_board.h"

namespace {

using namespace fw;

constexpr uint32_t FIRST = 1000;
constexpr uint16_t LATER_FIRST_SAMPLE = 0x1234;

bool codedUnsigned(uint16_t s) { return s >= 0x6001 && s <= 0x9FFF; }

// A file of whole sectors (plus extra bytes) from FIRST on, with the first
// samples of its first two sectors given; the sectors after it hold other data.
raw::Board& fileOf(uint32_t sectors, uint32_t extra, uint16_t first0, uint16_t first1) {
  raw::Board& b = raw::resetBoard();
  b.firstSector = FIRST;
  b.fileSize = sectors * 512 + extra;
  for (uint32_t k = 0; k < sectors + 4; ++k)
    b.sectors[FIRST + k] = raw::sectorWith(FIRST + k, k == 0 ? first0 : k == 1 ? first1 : LATER_FIRST_SAMPLE);
  bExit = 0;
  return b;
}

// The 256 words the DAC gets for file sector k.
std::vector<uint16_t> wordsOf(uint32_t k, bool isUnsigned) {
  const std::vector<uint8_t>& bytes = raw::board().sectors.at(FIRST + k);
  std::vector<uint16_t> out;
  for (int i = 0; i < 256; ++i)
    out.push_back(static_cast<uint16_t>((bytes[2 * i] | bytes[2 * i + 1] << 8) ^ (isUnsigned ? 0x8000 : 0)));
  return out;
}

// The primed pair `laps` times, then sectors 2 .. last.
std::vector<uint16_t> expectedStream(uint32_t laps, uint32_t last, uint16_t first0, uint16_t first1) {
  const bool u0 = codedUnsigned(first0), u1 = codedUnsigned(first1);
  std::vector<uint16_t> out;
  for (uint32_t i = 0; i < laps; ++i) {
    for (uint16_t w : wordsOf(0, u0)) out.push_back(w);
    for (uint16_t w : wordsOf(1, u1)) out.push_back(w);
  }
  for (uint32_t k = 2; k <= last; ++k)
    for (uint16_t w : wordsOf(k, u1)) out.push_back(w);
  return out;
}

std::string transcript(uint32_t size, uint32_t first = FIRST) {
  return "LBA: " + std::to_string(first) + " Size: " + std::to_string(size) +
         "\n[audioStart]\n<heap [rawplay]><close>[audioStop]\n<free ring><free read>";
}

struct PlayCase {
  const char* what;
  uint32_t sectors, extra;
  uint16_t first0, first1;
  uint32_t heapFrames;
  uint32_t laps;   // of the primed pair before sector 2 is heard
};

TEST(PlayRaw, StreamsEveryConvertedSectorUpToTheLastFetched) {
  const PlayCase cases[] = {
      {"signed", 10, 0, 0x0000, 0x0123, 0, 1},
      {"unsigned", 9, 0, 0x8000, 0x7FF0, 0, 1},
      {"signed then unsigned", 8, 0, 0x0000, 0x8000, 0, 1},
      {"exactly three sectors", 3, 0, 0x0000, 0x0000, 0, 1},
      {"four sectors", 4, 0, 0x0000, 0x0000, 0, 1},
      {"partial last sector", 5, 100, 0x9FFF, 0x6001, 0, 1},
      {"heap map ends in the second half", 7, 0, 0x0000, 0x0000, 300, 1},
      {"heap map lasts over a lap", 7, 0, 0x0000, 0x0000, 700, 2},
  };
  for (const PlayCase& c : cases) {
    raw::Board& b = fileOf(c.sectors, c.extra, c.first0, c.first1);
    b.heapReportFrames = c.heapFrames;
    playRAW("SONG.RAW");
    const uint32_t cycles = (c.sectors - 1) / 2;   // loop cycle k runs while 2k < sectors
    const std::vector<uint16_t> played = b.played();
    const std::vector<uint16_t> full = expectedStream(c.laps, 2 * cycles, c.first0, c.first1);
    ASSERT_LE(played.size(), full.size()) << c.what;
    EXPECT_GT(played.size(), full.size() - 256) << c.what << ": the last converted sector has begun";
    EXPECT_TRUE(std::equal(played.begin(), played.end(), full.begin())) << c.what;
    EXPECT_EQ(b.polledReads, (std::vector<uint32_t>{FIRST, FIRST + 1})) << c.what;
    std::vector<uint32_t> begun;
    for (uint32_t s = FIRST + 2; s < FIRST + 2 + 2 * cycles; ++s) begun.push_back(s);
    EXPECT_EQ(b.begunReads, begun) << c.what;
    EXPECT_EQ(b.battReads, cycles) << c.what;
    EXPECT_EQ(b.addressOffsets, std::vector<uint32_t>{0}) << c.what << ": only byte 0 is looked up";
    EXPECT_EQ(fake::console().printed, transcript(b.fileSize)) << c.what;
    EXPECT_TRUE(b.live.empty()) << c.what;
    EXPECT_EQ(b.inFlight, -1) << c.what << ": the last block was waited for";
    EXPECT_EQ(audioSize, 1024) << c.what;
    EXPECT_EQ(iPlayFrequency, 44100u) << c.what;
  }
}

TEST(PlayRaw, ShortFilesLoopTheirPrimedSectorsUntilTheStop) {
  for (uint32_t sectors : {1u, 2u}) {
    raw::Board& b = fileOf(sectors, 0, 0x0000, 0x0000);
    b.heapReportFrames = 1300;
    playRAW("SHORT.RAW");
    const std::vector<uint16_t> full = expectedStream(3, 1, 0x0000, 0x0000);
    EXPECT_EQ(b.played(), std::vector<uint16_t>(full.begin(), full.begin() + 1300)) << sectors;
    EXPECT_TRUE(b.begunReads.empty()) << sectors;
    EXPECT_EQ(b.battReads, 0u) << sectors;
    EXPECT_EQ(fake::console().printed, transcript(sectors * 512)) << sectors;
  }
}

TEST(PlayRaw, NextFileEndsPlaybackAfterTheCurrentCycle) {
  raw::Board& b = fileOf(40, 0, 0x0000, 0x0000);
  b.exitAtPoll = 3000;
  playRAW("LONG.RAW");
  EXPECT_GT(b.battReadsAtExit, 0u) << "the request came mid-file";
  EXPECT_EQ(b.battReads, b.battReadsAtExit + 1) << "the cycle under way is finished, no more";
  EXPECT_EQ(b.begunReads.size(), 2 * b.battReads);
  const std::vector<uint16_t> full = expectedStream(1, 2 * b.battReads, 0, 0);
  const std::vector<uint16_t> played = b.played();
  ASSERT_LE(played.size(), full.size());
  EXPECT_GT(played.size(), full.size() - 256);
  EXPECT_TRUE(std::equal(played.begin(), played.end(), full.begin()));
  EXPECT_EQ(fake::console().printed, transcript(40 * 512));
}

TEST(PlayRaw, FilesWithoutAWholeSectorOrAStartSectorAreNotPlayed) {
  const struct {
    uint32_t size, first;
  } cases[] = {{0, 0}, {0, FIRST}, {511, FIRST}, {5120, 0}};
  for (const auto& c : cases) {
    raw::Board& b = raw::resetBoard();
    b.fileSize = c.size;
    b.firstSector = c.first;
    playRAW("EMPTY.RAW");
    EXPECT_EQ(fake::console().printed, "LBA: " + std::to_string(c.first) + " Size: " +
                                           std::to_string(c.size) + "\n<close><free ring><free read>");
    EXPECT_TRUE(b.polledReads.empty());
    EXPECT_TRUE(b.frames.empty()) << "output never started";
    EXPECT_TRUE(b.live.empty());
  }
}

TEST(PlayRaw, AllocationFailureReleasesWhatWasObtained) {
  const struct {
    int failing;
    const char* transcript;
  } cases[] = {{0, "Can't allocate play buffer.\n<free ring>"},
               {1, "Can't allocate play buffer.\n<free read>"}};
  for (const auto& c : cases) {
    raw::Board& b = fileOf(4, 0, 0, 0);
    b.failMalloc = c.failing;
    playRAW("SONG.RAW");
    EXPECT_EQ(fake::console().printed, c.transcript);
    EXPECT_EQ(b.opens, 0);
    EXPECT_TRUE(b.live.empty());
  }
}

TEST(PlayRaw, UnopenableFileIsSkippedSilently) {
  raw::Board& b = fileOf(4, 0, 0, 0);
  b.openResult = -1;
  playRAW("GONE.RAW");
  EXPECT_EQ(fake::console().printed, "<free ring><free read>");
  EXPECT_EQ(b.closes, 0);
  EXPECT_TRUE(b.live.empty());
}

TEST(PlayRaw, ClearsAStaleStopRequestAtTheStart) {
  raw::Board& b = fileOf(6, 0, 0, 0);
  bExit = 1;
  playRAW("SONG.RAW");
  EXPECT_EQ(b.battReads, 2u);
}

}  // namespace
