// Damaged cards: implausible boot sectors, broken chains and directories.
// Each gives a clear result, a bounded walk and no access outside a buffer.
#include <gtest/gtest.h>

#include "tests/unit/storage/fixture.h"
#include "tests/unit/storage/testdisk.h"

namespace {

using namespace testimage;
using fw::fat::Result;

constexpr uint32_t CLUSTER = 2048;   // FAT16, -s 4

// A 16 MiB FAT16 card with three files; F.RAW has 4 clusters.
struct Card {
  Image image;
  uint64_t fat;      // byte offset of the first FAT
  uint32_t first;    // F.RAW's first cluster
  int64_t entry;     // F.RAW's directory entry
  explicit Card(const char* tag, Layout layout = {16, 16, 4, 0}) : image(tag, layout) {
    image.put("A.MOD", pattern(1, 100));
    image.put("F.RAW", pattern(2, 4 * CLUSTER));
    image.put("Z.MOD", pattern(3, 100));
    Bytes boot = image.read(0, 512);
    fat = uint64_t(boot[14] | boot[15] << 8) * 512;
    entry = image.entryOffset("F       RAW");
    Bytes e = image.read(static_cast<uint64_t>(entry), 32);
    first = e[26] | e[27] << 8;
  }
  void link(uint32_t cluster, uint16_t next) { image.writeWord(fat + 2 * cluster, next); }
};

TEST(DamagedBootSector, Refused) {
  struct {
    const char* what;
    unsigned offset;
    Bytes bytes;
  } const cases[] = {
      {"zero sectors per cluster", 13, {0}},
      {"three sectors per cluster", 13, {3}},
      {"no FATs", 16, {0}},
      {"no reserved sectors", 14, {0, 0}},
      {"1024-byte sectors", 11, {0x00, 0x04}},
      {"no signature", 510, {0, 0}},
      {"no root entries on FAT16", 17, {0, 0}},
      {"FAT past the card", 22, {0xFF, 0xFF}},
      {"volume past the card", 32, {0xFF, 0xFF, 0xFF, 0x00}},
      {"zero size", 19, {0, 0}},
      {"FAT too small for its clusters", 22, {1, 0}},
  };
  Card card("bootsector");
  Bytes boot = card.image.read(0, 512);
  for (const auto& c : cases) {
    card.image.write(0, boot);
    if (std::string(c.what) == "volume past the card" || std::string(c.what) == "zero size") {
      card.image.write(19, {0, 0});   // the 32-bit total is the one used
    }
    card.image.write(c.offset, c.bytes);
    fw::Volume v{};
    EXPECT_EQ(mount(card.image, &v), Result::NoFilesystem) << c.what;
    EXPECT_EQ(v.fatBits, 0) << c.what;
    fw::FileHandle f{};
    EXPECT_EQ(fw::file_fopen(&f, &v, "A.MOD", 'r'), -1) << c.what;
    EXPECT_EQ(list(&v).size(), 0u) << c.what;
  }
  card.image.write(0, boot);
  fw::Volume v{};
  EXPECT_EQ(mount(card.image, &v), Result::Ok);
  // A card smaller than the volume says.
  EXPECT_EQ(fw::fat::mount(&v, testdisk::sectors() - 1), Result::NoFilesystem);
  // A card that cannot deliver its first sector.
  testdisk::failFrom(0);
  EXPECT_EQ(fw::fat::mount(&v, testdisk::sectors()), Result::DiskError);
}

TEST(DamagedChain, LoopsAreRefusedAtOpen) {
  Card card("loops");
  struct {
    const char* what;
    uint32_t from;   // cluster offset within the file
    uint32_t to;
  } const cases[] = {{"self", 0, 0}, {"back to start", 3, 0}, {"back one", 2, 1}};
  for (const auto& c : cases) {
    Card fresh("loop");
    fresh.link(fresh.first + c.from, static_cast<uint16_t>(fresh.first + c.to));
    fw::Volume v{};
    ASSERT_EQ(mount(fresh.image, &v), Result::Ok);
    fw::FileHandle f{};
    EXPECT_EQ(fw::file_fopen(&f, &v, "F.RAW", 'r'), -1) << c.what;
    EXPECT_EQ(readAll(&v, "Z.MOD"), pattern(3, 100)) << "other files still play";
  }
}

// Chains that end early: the file opens, reads stop at the last cluster it
// has, and no address is given past it.
TEST(DamagedChain, EndsEarly) {
  struct {
    const char* what;
    uint16_t value;        // written into the link after the file's 2nd cluster
    uint32_t size = 0;     // non-zero: the directory entry's size instead
    uint32_t expected;
  } const cases[] = {
      {"free", 0x0000, 0, 2 * CLUSTER},
      {"reserved 1", 0x0001, 0, 2 * CLUSTER},
      {"outside the volume", 0xFF00, 0, 2 * CLUSTER},
      {"bad cluster mark", 0xFFF7, 0, 2 * CLUSTER},
      {"end mark", 0xFFFF, 0, 2 * CLUSTER},
      {"size longer than its chain", 0, 10 * CLUSTER, 4 * CLUSTER},
  };
  for (const auto& c : cases) {
    Card card("early");
    if (c.size) {
      card.image.writeDword(static_cast<uint64_t>(card.entry) + 28, c.size);
    } else {
      card.link(card.first + 1, c.value);
    }
    fw::Volume v{};
    ASSERT_EQ(mount(card.image, &v), Result::Ok);
    Bytes got = readAll(&v, "F.RAW");
    EXPECT_EQ(got.size(), c.expected) << c.what;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), pattern(2, 4 * CLUSTER).begin())) << c.what;
    fw::FileHandle f{};
    ASSERT_EQ(fw::file_fopen(&f, &v, "F.RAW", 'r'), 0);
    EXPECT_NE(fw::file_getAddress(&f, c.expected - 1), 0u) << c.what;
    EXPECT_EQ(fw::file_getAddress(&f, c.expected), 0u) << c.what;
  }
}

TEST(DamagedChain, StartClusterOutsideTheVolume) {
  for (uint16_t start : {uint16_t{0}, uint16_t{1}, uint16_t{0xFFF0}}) {
    Card card("start");
    card.image.writeWord(static_cast<uint64_t>(card.entry) + 26, start);
    fw::Volume v{};
    ASSERT_EQ(mount(card.image, &v), Result::Ok);
    fw::FileHandle f{};
    ASSERT_EQ(fw::file_fopen(&f, &v, "F.RAW", 'r'), 0);
    uint8_t b[16];
    EXPECT_EQ(fw::file_read(&f, 16, b), 0u) << start;
    EXPECT_EQ(fw::file_getAddress(&f, 0), 0u) << start;
  }
}

TEST(DamagedDirectory, EndMarkerEndsTheWalk) {
  Card card("endmark");
  card.image.writeByte(static_cast<uint64_t>(card.entry), 0x00);
  fw::Volume v{};
  ASSERT_EQ(mount(card.image, &v), Result::Ok);
  auto listed = list(&v);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "A       MOD");
  EXPECT_TRUE(readAll(&v, "Z.MOD").empty()) << "the lookup stops at the marker too";
}

// A fixed root with every entry in use has no end marker: the walk ends at
// the root's size.
TEST(DamagedDirectory, FullRootWithoutEndMarker) {
  Card card("fullroot", {16, 16, 4, 0, 2048, 32});
  Bytes boot = card.image.read(0, 512);
  unsigned entries = boot[17] | boot[18] << 8;   // mkfs.fat rounds up to whole sectors
  auto rootAt = static_cast<uint64_t>(card.image.entryOffset("A       MOD"));
  Bytes root = card.image.read(rootAt, 32 * entries);
  for (unsigned i = 0; i < entries; ++i) {
    std::string name = "FILE" + std::to_string(100 + i) + " RAW";
    for (int k = 0; k < 11; ++k) root[i * 32 + k] = static_cast<uint8_t>(name[k]);
    root[i * 32 + 11] = 0x20;
  }
  card.image.write(rootAt, root);
  fw::Volume v{};
  ASSERT_EQ(mount(card.image, &v), Result::Ok);
  EXPECT_EQ(v.rootEntries, entries);
  EXPECT_EQ(list(&v).size(), entries);
  EXPECT_TRUE(readAll(&v, "NOTHERE.MOD").empty());
}

TEST(DamagedDirectory, Fat32RootChainThatLoops) {
  Image image("root32", {32, 40, 1, 0});
  image.put("A.MOD", pattern(1, 100));
  Bytes boot = image.read(0, 512);
  uint64_t fat = uint64_t(boot[14] | boot[15] << 8) * 512;
  uint32_t root = boot[44] | boot[45] << 8 | boot[46] << 16 | uint32_t(boot[47]) << 24;
  image.writeDword(fat + 4 * root, root);
  fw::Volume v{};
  ASSERT_EQ(mount(image, &v), Result::Ok);
  EXPECT_EQ(list(&v).size(), 0u);
  EXPECT_TRUE(readAll(&v, "A.MOD").empty());
}

}  // namespace
