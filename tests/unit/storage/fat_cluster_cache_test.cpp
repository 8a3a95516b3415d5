// Where a read's walk along the cluster chain starts: inside the first
// contiguous run no FAT is read, past it the walk goes on from the last
// cluster found or starts again at the run's end. With 512-byte clusters a
// pattern load touches three clusters; the card reads counted here are what
// the sequencer waits for inside a tick.
#include <gtest/gtest.h>

#include <memory>

#include "tests/unit/storage/fixture.h"
#include "tests/unit/storage/testdisk.h"

namespace {

using namespace testimage;
using fw::fat::Result;

constexpr uint32_t CLUSTER = 512;  // -s 1
constexpr uint32_t FAT_ENTRIES_PER_SECTOR = 256;
constexpr uint32_t PATTERN_AT = 1084;
constexpr uint32_t PATTERN_BYTES = 1024;
// Six patterns and a few sample bytes: 15 clusters.
constexpr uint32_t FRAG_SIZE = PATTERN_AT + 6 * PATTERN_BYTES + 300;

// Sectors a read of `count` bytes at `offset` touches.
uint32_t sectorsOf(uint32_t offset, uint32_t count) {
  return (offset + count - 1) / 512 - offset / 512 + 1;
}

class ClusterCache : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    image = std::make_unique<Image>("cluster-cache", Layout{16, 16, 1, 0});
    // A filler puts the files' FAT entries around the end of the FAT's
    // first sector, so the fragmented chain spans two FAT sectors.
    image->put("FILL.BIN", pattern(10, 220 * CLUSTER));
    image->put("CONT.MOD", pattern(11, 20 * CLUSTER + 100));
    image->put("A.BIN", pattern(12, 3 * CLUSTER));
    image->put("HOLE.BIN", pattern(13, 2 * CLUSTER));
    image->put("C.BIN", pattern(14, 20 * CLUSTER));
    image->remove("HOLE.BIN");
    // Two clusters in the hole, then on after C.BIN, across FAT sectors.
    image->put("FRAG.MOD", pattern(15, FRAG_SIZE));
  }
  static void TearDownTestSuite() { image.reset(); }
  void SetUp() override { ASSERT_EQ(mount(*image, &v), Result::Ok); }
  void TearDown() override { fw::file_fclose(&f); }

  // Reads `count` at `offset` and checks the bytes; returns the card reads.
  uint64_t readAndCheck(const Bytes& content, uint32_t offset, uint32_t count) {
    Bytes buf(count + 1, 0xEE);
    const uint64_t before = testdisk::reads();
    uint32_t want = offset >= content.size() ? 0 : std::min<uint32_t>(
        count, static_cast<uint32_t>(content.size()) - offset);
    EXPECT_EQ(fw::file_fread(&f, offset, count, buf.data()), want) << offset;
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + want, content.begin() + offset)) << offset;
    EXPECT_EQ(buf[want], 0xEE) << "wrote past the bytes read at " << offset;
    return testdisk::reads() - before;
  }

  static std::unique_ptr<Image> image;
  fw::Volume v{};
  fw::FileHandle f{};
};
std::unique_ptr<Image> ClusterCache::image;

TEST_F(ClusterCache, ContiguousFileReadsNoFat) {
  const Bytes content = pattern(11, 20 * CLUSTER + 100);
  ASSERT_EQ(fw::file_fopen(&f, &v, "CONT.MOD", 'r'), 0);
  EXPECT_EQ(f.run, f.clusters);
  fw::fat::invalidateWindow();
  // Pattern loads as a song with backward order jumps makes them, then
  // reads that end on, cross and start past the last cluster.
  const struct {
    uint32_t offset, count;
  } cases[] = {
      {PATTERN_AT + 3 * PATTERN_BYTES, PATTERN_BYTES}, {PATTERN_AT, PATTERN_BYTES},
      {PATTERN_AT + 7 * PATTERN_BYTES, PATTERN_BYTES}, {PATTERN_AT + PATTERN_BYTES, PATTERN_BYTES},
      {PATTERN_AT + PATTERN_BYTES, PATTERN_BYTES},     {0, 1},
      {20 * CLUSTER - 10, 200},                        {20 * CLUSTER + 99, 1},
      {0, 20 * CLUSTER + 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readAndCheck(content, c.offset, c.count), sectorsOf(c.offset, c.count))
        << "only data sectors for " << c.offset;
  }
  EXPECT_EQ(readAndCheck(content, 20 * CLUSTER + 100, 10), 0u);
  EXPECT_EQ(addressMismatches(*image, &v, "CONT.MOD", content), 0);
}

TEST_F(ClusterCache, FragmentedFileForwardAndBackward) {
  const Bytes content = pattern(15, FRAG_SIZE);
  ASSERT_EQ(fw::file_fopen(&f, &v, "FRAG.MOD", 'r'), 0);
  ASSERT_EQ(f.run, 2u) << "the hole holds the first two clusters";
  ASSERT_EQ(f.clusters, 15u);
  // The chain's links lie in two FAT sectors: a walk from the run's end may
  // bring each in once.
  const uint32_t lastCluster = (fw::file_getAddress(&f, 14 * CLUSTER) - v.dataStart) + 2;
  ASSERT_EQ(lastCluster / FAT_ENTRIES_PER_SECTOR, 1u) << "test layout moved";
  ASSERT_EQ(f.firstCluster / FAT_ENTRIES_PER_SECTOR, 0u) << "test layout moved";
  const uint32_t order[] = {2, 0, 4, 1, 1, 5, 0, 3, 2, 5};
  for (uint32_t p : order) {
    const uint32_t at = PATTERN_AT + p * PATTERN_BYTES;
    const uint64_t reads = readAndCheck(content, at, PATTERN_BYTES);
    EXPECT_GE(reads, 3u);
    EXPECT_LE(reads, 3u + 2u) << "pattern " << p << ": the FAT read once per cluster?";
  }
  // Forward from the last cluster found: each further cluster's link is in
  // the window, so a read walks on without going back to the start.
  EXPECT_LE(readAndCheck(content, 8 * CLUSTER, 1), 1u + 2u);
  for (uint32_t at = 9 * CLUSTER; at < 15 * CLUSTER; at += CLUSTER)
    EXPECT_EQ(readAndCheck(content, at, 1), 1u) << at;
  EXPECT_EQ(addressMismatches(*image, &v, "FRAG.MOD", content), 0);
}

// A walk that fails at an early end leaves the cache where it was: reads
// before the end still find their clusters, reads past it still find none.
TEST_F(ClusterCache, ChainThatEndsEarly) {
  const Bytes content = pattern(15, FRAG_SIZE);
  ASSERT_EQ(fw::file_fopen(&f, &v, "FRAG.MOD", 'r'), 0);
  Bytes boot = image->read(0, 512);
  const uint64_t fat = uint64_t(boot[14] | boot[15] << 8) * 512;
  // End the chain after its 6th cluster, behind the open's back.
  const uint32_t sixth = (fw::file_getAddress(&f, 5 * CLUSTER) - v.dataStart) + 2;
  const Bytes saved = image->read(fat + 2 * sixth, 2);
  image->writeWord(fat + 2 * sixth, 0xFFFF);
  fw::fat::invalidateWindow();
  Bytes buf(PATTERN_BYTES);
  EXPECT_EQ(fw::file_fread(&f, 6 * CLUSTER - 100, 300, buf.data()), 100u);
  EXPECT_EQ(fw::file_getAddress(&f, 6 * CLUSTER), 0u);
  readAndCheck(content, 3 * CLUSTER, 2 * CLUSTER);
  EXPECT_EQ(fw::file_fread(&f, 11 * CLUSTER, 10, buf.data()), 0u);
  readAndCheck(content, 0, 6 * CLUSTER);
  image->write(fat + 2 * sixth, saved);
  fw::fat::invalidateWindow();
}

// The walk is bounded by the cluster count the open found, whatever the FAT
// says later: a chain made to loop after the open is walked a bounded
// number of steps and delivers the file's length.
TEST_F(ClusterCache, LoopingChainStaysBounded) {
  ASSERT_EQ(fw::file_fopen(&f, &v, "FRAG.MOD", 'r'), 0);
  Bytes boot = image->read(0, 512);
  const uint64_t fat = uint64_t(boot[14] | boot[15] << 8) * 512;
  const uint32_t third = (fw::file_getAddress(&f, 2 * CLUSTER) - v.dataStart) + 2;
  const uint32_t fifth = (fw::file_getAddress(&f, 4 * CLUSTER) - v.dataStart) + 2;
  const Bytes saved = image->read(fat + 2 * fifth, 2);
  image->writeWord(fat + 2 * fifth, static_cast<uint16_t>(third));
  fw::fat::invalidateWindow();
  Bytes buf(f.size + 1, 0xEE);
  const uint64_t before = testdisk::reads();
  for (uint32_t at = f.size - 1;; at -= 700) {
    EXPECT_EQ(fw::file_fread(&f, at, 1, buf.data()), 1u) << at;
    if (at < 700) break;
  }
  EXPECT_EQ(fw::file_fread(&f, 0, f.size, buf.data()), f.size);
  EXPECT_EQ(buf[f.size], 0xEE);
  EXPECT_LT(testdisk::reads() - before, 200u);
  image->write(fat + 2 * fifth, saved);
  fw::fat::invalidateWindow();
}

}  // namespace
