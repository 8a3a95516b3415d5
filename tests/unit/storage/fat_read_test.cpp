// Lookups, reads and sector addresses of open files on one FAT16 card.
#include <gtest/gtest.h>

#include <memory>

#include "tests/unit/storage/fixture.h"
#include "tests/unit/storage/testdisk.h"

namespace {

using namespace testimage;
using fw::fat::Result;

constexpr uint32_t CLUSTER = 2048;   // -s 4

class Reads : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    image = std::make_unique<Image>("reads", Layout{16, 16, 4, 0});
    image->put("SONG.MOD", pattern(1, 5000));
    image->put("EMPTY.RAW", {});
    image->mkdir("SUB");
    image->put("GONE.MOD", pattern(2, 100));
    image->remove("GONE.MOD");
    // A file that fills a freed hole and goes on after the next file: fragmented.
    image->put("A.RAW", pattern(3, 3 * CLUSTER));
    image->put("HOLE.RAW", pattern(4, 3 * CLUSTER));
    image->put("C.RAW", pattern(5, CLUSTER));
    image->remove("HOLE.RAW");
    image->put("FRAG.RAW", pattern(6, 8 * CLUSTER + 77));
  }
  static void TearDownTestSuite() { image.reset(); }
  void SetUp() override { ASSERT_EQ(mount(*image, &v), Result::Ok); }
  static std::unique_ptr<Image> image;
  fw::Volume v{};
  fw::FileHandle f{};
};
std::unique_ptr<Image> Reads::image;

TEST_F(Reads, LookupTable) {
  struct {
    const char* path;
    int result;
  } const cases[] = {
      {"SONG.MOD", 0},  {"song.mod", 0},         {"/SONG.MOD", 0},  {"Song.Mod", 0},
      {"EMPTY.RAW", 0}, {"SUB", -1},             {"MISSING.MOD", -1}, {"GONE.MOD", -1},
      {"SONG", -1},     {"SONGLONGER.MOD", -1},  {"SONG.MODX", -1}, {"", -1},
      {"/", -1},        {"SUB/SONG.MOD", -1},    {".MOD", -1},      {"SONG.MOD.X", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fw::file_fopen(&f, &v, c.path, 'r'), c.result) << c.path;
    if (c.result == 0) {
      EXPECT_EQ(f.position, 0u);
    }
  }
  EXPECT_EQ(fw::file_fopen(&f, &v, "SONG.MOD", 'w'), -1);
}

TEST_F(Reads, ClippedAtSizeAndPositioned) {
  Bytes content = pattern(1, 5000);
  ASSERT_EQ(fw::file_fopen(&f, &v, "SONG.MOD", 'r'), 0);
  EXPECT_EQ(f.size, 5000u);
  Bytes buf(6000, 0xEE);
  EXPECT_EQ(fw::file_read(&f, 4000, buf.data()), 4000u);
  EXPECT_EQ(f.position, 4000u);
  EXPECT_EQ(fw::file_read(&f, 4000, buf.data() + 4000), 1000u);
  EXPECT_EQ(f.position, 5000u);
  EXPECT_EQ(buf[5000], 0xEE) << "wrote past the clipped count";
  EXPECT_TRUE(std::equal(content.begin(), content.end(), buf.begin()));
  EXPECT_EQ(fw::file_read(&f, 10, buf.data()), 0u);

  // file_fread leaves the position; offsets at and past the end give 0.
  EXPECT_EQ(fw::file_fread(&f, 2047, 2, buf.data()), 2u);
  EXPECT_EQ(buf[0], content[2047]);
  EXPECT_EQ(buf[1], content[2048]);
  EXPECT_EQ(f.position, 5000u);
  EXPECT_EQ(fw::file_fread(&f, 5000, 1, buf.data()), 0u);
  EXPECT_EQ(fw::file_fread(&f, 0xFFFFFFFFu, 100, buf.data()), 0u);
  EXPECT_EQ(fw::file_fread(&f, 4990, 0xFFFFFFFFu, buf.data()), 10u);
  EXPECT_EQ(fw::file_getAddress(&f, 4999) != 0, true);
  EXPECT_EQ(fw::file_getAddress(&f, 5000), 0u);

  EXPECT_EQ(fw::file_fclose(&f), 0);
  EXPECT_EQ(f.size, 0u);
  EXPECT_EQ(fw::file_read(&f, 10, buf.data()), 0u);
  EXPECT_EQ(fw::file_getAddress(&f, 0), 0u);
}

TEST_F(Reads, EmptyFileHasNoSector) {
  ASSERT_EQ(fw::file_fopen(&f, &v, "EMPTY.RAW", 'r'), 0);
  uint8_t b = 0;
  EXPECT_EQ(fw::file_read(&f, 1, &b), 0u);
  EXPECT_EQ(fw::file_getAddress(&f, 0), 0u);
}

TEST_F(Reads, FragmentedFileBackwardsAndForwards) {
  Bytes content = pattern(6, 8 * CLUSTER + 77);
  EXPECT_EQ(readAll(&v, "FRAG.RAW"), content);
  EXPECT_EQ(addressMismatches(*image, &v, "FRAG.RAW", content), 0);
  ASSERT_EQ(fw::file_fopen(&f, &v, "FRAG.RAW", 'r'), 0);
  // The hole was 3 clusters: the 4th cluster does not follow the 3rd.
  EXPECT_NE(fw::file_getAddress(&f, 3 * CLUSTER), fw::file_getAddress(&f, 3 * CLUSTER - 1) + 1);
  // Reads that go back start the walk again from the first cluster.
  Bytes buf(700);
  for (uint32_t at = static_cast<uint32_t>(content.size()) - 700;; at -= 1500) {
    ASSERT_EQ(fw::file_fread(&f, at, 700, buf.data()), 700u);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), content.begin() + at)) << at;
    if (at < 1500) break;
  }
}

// A card that stops answering mid-file: the read gives what it had, then 0.
TEST_F(Reads, CardThatStopsAnsweringMidFile) {
  ASSERT_EQ(fw::file_fopen(&f, &v, "FRAG.RAW", 'r'), 0);
  Bytes buf(8 * CLUSTER + 77);
  testdisk::failAfter(3);
  uint32_t n = fw::file_read(&f, static_cast<uint32_t>(buf.size()), buf.data());
  EXPECT_LT(n, buf.size());
  EXPECT_EQ(n % 512, 0u);
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + n, pattern(6, n).begin()));
  EXPECT_EQ(fw::file_read(&f, 100, buf.data()), 0u);
  fw::DirListing l{};
  fw::ls_openDir(&l, &v, "/");
  EXPECT_NE(fw::ls_getNext(&l), 0);
}

TEST_F(Reads, OnlyTheRootCanBeListed) {
  fw::DirListing l{};
  EXPECT_EQ(fw::ls_openDir(&l, &v, "/"), 0);
  EXPECT_EQ(fw::ls_openDir(&l, &v, "/SUB"), -1);
  EXPECT_NE(fw::ls_getNext(&l), 0);
}

}  // namespace
