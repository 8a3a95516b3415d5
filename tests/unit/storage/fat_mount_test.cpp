// Mounting FAT12/16/32 cards with and without a partition table: the listing
// against mdir, whole-file reads and sector addresses against the image.
#include <gtest/gtest.h>

#include "tests/unit/storage/fixture.h"
#include "tests/unit/storage/testdisk.h"

namespace {

using namespace testimage;
using fw::fat::Result;

struct MountCase {
  const char* tag;
  Layout layout;
};

// Files every card gets: names with and without long-name entries, an empty
// file, sizes on and off sector and cluster edges, and one large enough that
// its FAT12 entries straddle a FAT sector.
struct Put {
  const char* name;
  uint32_t size;
  const char* shortName;   // what an 8.3 lookup finds it by
};
constexpr Put FILES[] = {
    {"song.mod", 900, "SONG.MOD"},
    {"ABCDEFGH.RAW", 7 * 1024 + 100, "ABCDEFGH.RAW"},
    {"EMPTY.TXT", 0, "EMPTY.TXT"},
    {"LongFileName.raw", 5000, "LONGFI~1.RAW"},
    {"ONE.RAW", 512, "ONE.RAW"},
    {"BIG.RAW", 450000, "BIG.RAW"},
};

class Mount : public testing::TestWithParam<MountCase> {};

TEST_P(Mount, ListsReadsAndAddressesLikeMtools) {
  const MountCase& c = GetParam();
  Image image(c.tag, c.layout);
  uint32_t seed = 1;
  for (const Put& p : FILES) image.put(p.name, pattern(seed++, p.size));
  image.mkdir("SUB");
  image.put("GONE.TXT", pattern(99, 3000));
  image.remove("GONE.TXT");
  image.put("LAST.MOD", pattern(seed, 1));

  fw::Volume v{};
  ASSERT_EQ(mount(image, &v), Result::Ok);
  EXPECT_EQ(v.fatBits, c.layout.fatBits);
  EXPECT_EQ(v.partitionStart, image.volumeStart());
  EXPECT_EQ(list(&v), image.mdir());

  seed = 1;
  for (const Put& p : FILES) {
    Bytes content = pattern(seed++, p.size);
    EXPECT_EQ(readAll(&v, p.shortName), content) << p.name;
    EXPECT_EQ(readAll(&v, p.shortName, 512), content) << p.name;
    EXPECT_EQ(addressMismatches(image, &v, p.shortName, content), 0) << p.name;
  }
  EXPECT_EQ(readAll(&v, "LAST.MOD"), pattern(seed, 1));
}

INSTANTIATE_TEST_SUITE_P(
    Cards, Mount,
    testing::Values(MountCase{"fat12", {12, 2, 2, 0}}, MountCase{"fat12_mbr01", {12, 2, 1, 0x01}},
                    MountCase{"fat16", {16, 16, 4, 0}}, MountCase{"fat16_mbr04", {16, 16, 1, 0x04}},
                    MountCase{"fat16_mbr06", {16, 32, 8, 0x06}}, MountCase{"fat32", {32, 40, 1, 0}},
                    MountCase{"fat32_mbr0b", {32, 64, 1, 0x0B}},
                    MountCase{"fat32_mbr0b_s8", {32, 300, 8, 0x0B}}),
    [](const auto& info) { return std::string(info.param.tag); });

// The partition types taken are exactly 0x01, 0x04, 0x06, 0x0B, 0x5C, 0x5E;
// on any other the card is read from sector 0, which is the table itself.
TEST(MountPartition, TypesAcceptedAndRefused) {
  struct {
    uint8_t type;
    Result expected;
  } const cases[] = {
      {0x01, Result::Ok}, {0x04, Result::Ok}, {0x06, Result::Ok}, {0x0B, Result::Ok},
      {0x5C, Result::Ok}, {0x5E, Result::Ok}, {0x0C, Result::NoFilesystem},
      {0x0E, Result::NoFilesystem}, {0x07, Result::NoFilesystem}, {0x83, Result::NoFilesystem},
      {0x00, Result::NoFilesystem}, {0x05, Result::NoFilesystem},
  };
  Image image("types", {16, 16, 4, 0x06});
  image.put("A.MOD", pattern(7, 100));
  for (const auto& c : cases) {
    image.writeByte(446 + 4, c.type);
    fw::Volume v{};
    EXPECT_EQ(mount(image, &v), c.expected) << std::hex << int(c.type);
    if (c.expected == Result::Ok) {
      EXPECT_EQ(readAll(&v, "A.MOD"), pattern(7, 100));
    }
  }
}

// The first accepted entry wins, wherever it sits in the table.
TEST(MountPartition, FirstAcceptedEntryOfTheTable) {
  Image image("slots", {16, 16, 4, 0x06});
  image.put("A.MOD", pattern(7, 100));
  Bytes entry = image.read(446, 16);
  image.write(446, Bytes(16, 0));
  image.write(446 + 32, entry);   // the third slot
  fw::Volume v{};
  ASSERT_EQ(mount(image, &v), Result::Ok);
  EXPECT_EQ(v.partitionStart, 2048u);
  image.writeByte(446 + 32, 0x12);   // not a boot flag: the entry is junk
  EXPECT_EQ(mount(image, &v), Result::NoFilesystem);
}

// A high-capacity card: 8 GB, sparse, FAT32 in a 0x0B partition.
TEST(MountHighCapacity, EightGigabyteCard) {
  Image image("sdhc", {32, 8192, 8, 0x0B});
  image.put("TUNE.RAW", pattern(3, 200000));
  fw::Volume v{};
  ASSERT_EQ(mount(image, &v), Result::Ok);
  EXPECT_EQ(v.fatBits, 32);
  EXPECT_GT(v.clusterCount, 1000000u);
  EXPECT_EQ(readAll(&v, "TUNE.RAW"), pattern(3, 200000));
  EXPECT_EQ(addressMismatches(image, &v, "TUNE.RAW", pattern(3, 200000)), 0);
}

}  // namespace
