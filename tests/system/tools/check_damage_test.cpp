// mkcard --check on cards whose tables are damaged in the ways that make the
// player list garbage or nothing: it must say what the player does and fail.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/system/tools/tooltest.h"

namespace {

using systest::ScratchDir;
using tooltest::q;

// A card image in memory and the places of its tables.
struct Card {
  std::string bytes;
  uint32_t at(unsigned i, unsigned n) const {
    uint32_t v = 0;
    for (unsigned k = 0; k < n; ++k) v |= uint32_t{static_cast<uint8_t>(bytes[i + k])} << (8 * k);
    return v;
  }
  void put(unsigned i, unsigned n, uint32_t v) {
    for (unsigned k = 0; k < n; ++k) bytes[i + k] = static_cast<char>(v >> (8 * k));
  }
  uint32_t fatAt() const { return at(14, 2) * 512; }
  uint32_t fatSize() const { return at(22, 2) ? at(22, 2) : at(36, 4); }
  uint32_t rootAt() const { return fatAt() + at(16, 1) * fatSize() * 512; }  // the fixed root
  // Byte offset of the fixed root's entry for an 11-byte name.
  uint32_t entry(const char* name) const {
    for (uint32_t e = rootAt();; e += 32)
      if (bytes.compare(e, 11, name) == 0) return e;
  }
};

struct Damage {
  const char* name;
  bool fat32;
  void (*patch)(Card&);
  int status;
  std::vector<const char*> says;
  const char* never;  // a verdict that would send the user the wrong way
};

const Damage kDamages[] = {
    {"sound", false, [](Card&) {}, 0, {"A.RAW", "B.RAW"}, "warning:"},
    {"three_fats", false, [](Card& c) { c.put(16, 1, 3); }, 2,
     {"counts 3 copies of the FAT, but only 2 lie on the card", "garbage", "nothing on this card plays"}, " play\n"},
    {"garbage_entry", false, [](Card& c) { c.put(c.entry("NOTE    TXT") + 1, 1, '\n'); }, 2,
     {"garbage", "not a file's entry: its name bytes 4E 0A 54 45", "A.RAW", "B.RAW"}, "NOTE.TXT"},
    {"255_fats", false, [](Card& c) { c.put(16, 1, 255); }, 2,
     {"counts 255 copies of the FAT", "nothing on this card plays", "(the player lists nothing)"}, " play\n"},
    {"root_of_one_entry", false, [](Card& c) { c.put(17, 2, 1); }, 2,
     {"room for 1 entry", "never sees the 2 entries after them", "nothing on this card plays"}, " play\n"},
    {"fat32_root_loops", true, [](Card& c) { c.put(c.fatAt() + 4 * c.at(44, 4), 4, c.at(44, 4)); }, 2,
     {"root directory's cluster chain from cluster 2 loops back on itself", "nothing on this card plays"},
     " play\n"},
    {"size_past_clusters", false, [](Card& c) { c.put(c.entry("A       RAW") + 28, 4, 8192); }, 2,
     {"A.RAW              8192  size past its clusters", "more than its 2 clusters hold (4096 bytes)",
      "B.RAW              4096  play"},
     "not contiguous"},
    {"raw_under_a_sector", false, [](Card& c) { c.put(c.entry("A       RAW") + 28, 4, 100); }, 2,
     {"A.RAW               100  cannot play", "under one whole sector: the player skips it"}, "A.RAW               100  play"},
};

TEST(CheckDamage, SaysWhatThePlayerDoesWithDamagedTables) {
  ScratchDir d("check-damage");
  systest::writeFile(d.file("NOTE.TXT"), "x\n");
  systest::writeFile(d.file("A.RAW"), std::string(4096, '\0'));
  systest::writeFile(d.file("B.RAW"), std::string(4096, '\0'));
  const std::vector<std::string> files = {d.file("NOTE.TXT"), d.file("A.RAW"), d.file("B.RAW")};
  // Two FATs as long as the root: a third would begin where the text file's data lies.
  systest::makeCard(d.file("fat16.img"), 16, "-F 16 -s 4", files);
  systest::makeCard(d.file("fat32.img"), 40, "-F 32 -s 1", files);
  for (const Damage& k : kDamages) {
    Card c{systest::readFile(d.file(k.fat32 ? "fat32.img" : "fat16.img"))};
    k.patch(c);
    systest::writeFile(d.file("card.img"), c.bytes);
    std::string log;
    EXPECT_EQ(tooltest::mkcard("--check " + q(d.file("card.img")), log), k.status) << k.name << ":\n" << log;
    for (const char* s : k.says) EXPECT_NE(log.find(s), std::string::npos) << k.name << ": " << s << "\n" << log;
    EXPECT_EQ(log.find(k.never), std::string::npos) << k.name << ":\n" << log;
  }
}

// A module whose chain ends before its directory size: the player reads the
// rest as silence, so the check says the chain is short and which samples
// it cuts, not that the file is scattered.
TEST(CheckDamage, SaysAModulesChainIsShorterThanItsSize) {
  ScratchDir d("check-damage-mod");
  tooltest::writeModule(d.file("SONG.MOD"), tooltest::smallModule(3000));  // 5108 bytes, three clusters
  systest::makeCard(d.file("fat16.img"), 16, "-F 16 -s 4", {d.file("SONG.MOD")});
  Card c{systest::readFile(d.file("fat16.img"))};
  const uint32_t first = c.at(c.entry("SONG    MOD") + 26, 2);
  c.put(c.fatAt() + 2 * (first + 1), 2, 0xFFFF);  // the chain ends after two clusters
  systest::writeFile(d.file("card.img"), c.bytes);
  std::string log;
  EXPECT_EQ(tooltest::mkcard("--check " + q(d.file("card.img")), log), 2) << log;
  for (const char* s : {"SONG.MOD           5108  truncated", "more than its 2 clusters hold (4096 bytes): the player "
                        "reads the rest as silence", "it ends 1012 bytes before its samples' end; sample 1 is short"})
    EXPECT_NE(log.find(s), std::string::npos) << s << "\n" << log;
  EXPECT_EQ(log.find("not contiguous"), std::string::npos) << log;
}

}  // namespace
