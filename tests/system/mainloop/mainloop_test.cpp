// The main loop on the real image in lpc-sim: the bring-up and listing, the
// play loop's classification and its endless passes, and the mount failures,
// on FAT12/16/32 cards with and without a partition table, SDSC and SDHC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/system/common/systest.h"
#include "tests/system/mainloop/transcript.h"
#include "tests/unit/storage/image.h"

namespace {

using mainloop::foldPlayers;
using mainloop::name11;
using mainloop::splitHead;
using testimage::Bytes;
using testimage::Image;
using testimage::Layout;

// One root entry as the play loop treats it.
struct Entry {
  std::string base, ext;
  bool play;
};

// The listing lines for what mdir shows on the card, in its order.
std::string listing(const Image& card) {
  std::string out;
  for (const testimage::Listed& l : card.mdir())
    out += l.name + " ( " + std::to_string(l.size) + " bytes )\r\n";
  return out;
}

// One pass of the play loop over `entries`, players folded.
std::string pass(const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& e : entries) {
    if (e.play) {
      out += "Playing file " + e.base + "." + e.ext + "...\r\n<player>\r\r\n";
    } else {
      std::string ext = e.ext;
      ext.resize(3, ' ');
      out += "Scanning: " + name11(e.base, e.ext) + "[" + ext + "]\r";
    }
  }
  return out + "Played all, starting over...\r\n";
}

// Runs the image on `card` for `seconds` of simulated time.
systest::SimResult play(const Image& card, double seconds, bool sdhc = false) {
  systest::ScratchDir dir("mainloop");
  std::vector<std::string> args = {systest::playerElf(), "--card", card.path(), "--seconds",
                                   std::to_string(seconds)};
  if (sdhc) args.insert(args.end(), {"--card-type", "sdhc"});
  return systest::runSim(args, dir);
}

// Expects `text` to start with `expected`, showing both when it does not.
void expectStartsWith(const std::string& text, const std::string& expected) {
  EXPECT_EQ(text.substr(0, expected.size()), expected);
}

struct CardCase {
  const char* name;
  Layout layout;
  bool sdhc;
  const char* sizeLine;
};

void PrintTo(const CardCase& c, std::ostream* os) { *os << c.name; }

class CardTypes : public ::testing::TestWithParam<CardCase> {};

// More root entries than one 512-byte cluster holds, so a FAT32 root with one
// sector per cluster is walked across its chain; an 8-character base name, a
// directory, and two file kinds to play.
TEST_P(CardTypes, MountsListsAndPlaysPassAfterPass) {
  const CardCase& c = GetParam();
  Image card(c.name, c.layout);
  std::vector<Entry> entries;
  for (int i = 1; i <= 14; ++i) {
    char base[9];
    std::snprintf(base, sizeof base, "NOTE%02d", i);
    card.put(std::string(base) + ".TXT", testimage::pattern(i, 100 + 37 * i));
    entries.push_back({base, "TXT", false});
  }
  card.put("SONG.MOD", Bytes(2048, 0));
  entries.push_back({"SONG", "MOD", true});
  card.put("ABCDEFGH.RAW", testimage::pattern(99, 2048));
  entries.push_back({"ABCDEFGH", "RAW", true});
  card.mkdir("TUNES");
  entries.push_back({"TUNES", "", false});

  auto r = play(card, 1.2, c.sdhc);
  ASSERT_EQ(r.status, 0) << r.errors;
  auto head = splitHead(r.console);
  ASSERT_TRUE(head.matched) << r.console;
  EXPECT_EQ(head.sizeLine, c.sizeLine);
  EXPECT_EQ(head.csdFirstByte, c.sdhc ? "40" : "00") << "CSD structure version";
  const std::string list = listing(card);
  ASSERT_EQ(std::count(list.begin(), list.end(), '\n'), 17) << list;
  expectStartsWith(foldPlayers(head.rest), list + pass(entries) + pass(entries));
}

// Sizes as the card model reports them; 4 GiB and more do not fit the byte count.
INSTANTIATE_TEST_SUITE_P(
    MainLoop, CardTypes,
    ::testing::Values(
        CardCase{"Fat12", {12, 4, 4, 0}, false, "Drive Size is 4194304 Bytes (8192 Sectors)"},
        CardCase{"Fat12Mbr01", {12, 8, 4, 0x01}, false,
                 "Drive Size is 8388608 Bytes (16384 Sectors)"},
        CardCase{"Fat16", {16, 16, 2, 0}, false, "Drive Size is 16777216 Bytes (32768 Sectors)"},
        CardCase{"Fat16Mbr04", {16, 16, 1, 0x04}, false,
                 "Drive Size is 16777216 Bytes (32768 Sectors)"},
        CardCase{"Fat16Mbr06", {16, 32, 4, 0x06}, false,
                 "Drive Size is 33554432 Bytes (65536 Sectors)"},
        CardCase{"Fat32", {32, 40, 1, 0}, false, "Drive Size is 41943040 Bytes (81920 Sectors)"},
        CardCase{"Fat32Mbr0B", {32, 64, 1, 0x0B}, false,
                 "Drive Size is 67108864 Bytes (131072 Sectors)"},
        CardCase{"Sdhc8G", {32, 8192, 8, 0}, true,
                 "Drive Size is 4294967295 Bytes (16777216 Sectors)"},
        CardCase{"Sdhc8GMbr0B", {32, 8192, 8, 0x0B}, true,
                 "Drive Size is 4294967295 Bytes (16777216 Sectors)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing on the card: the listing is empty and the loop restarts at once, for ever.
TEST(MainLoop, EmptyRootStartsOverWithoutPause) {
  Image card("empty", {16, 16, 2, 0});
  auto r = play(card, 0.6);
  ASSERT_EQ(r.status, 0) << r.errors;
  auto head = splitHead(r.console);
  ASSERT_TRUE(head.matched) << r.console;
  const std::string line = "Played all, starting over...\r\n";
  std::string expected;
  while (expected.size() < head.rest.size()) expected += line;
  EXPECT_EQ(head.rest, expected.substr(0, head.rest.size()));
  // The console's bit rate is the only brake: about 0.4 s of lines.
  EXPECT_GE(head.rest.size(), 100 * line.size());
}

// Extensions are matched byte for byte in upper case; nothing else decides.
// mtools stores upper-case short names, so the lower-case ones are written
// into the directory entries by hand.
TEST(MainLoop, RootWithoutPlayableEntriesIsScannedPassAfterPass) {
  Image card("noplay", {12, 4, 4, 0});
  struct Put {
    const char* file;
    const char* base;
    const char* stored;  // extension bytes as they end up on the card
  };
  const Put puts[] = {
      {"A.TXT", "A", "TXT"},         {"LOWER.MOD", "LOWER", "mod"},
      {"MIXED.MOD", "MIXED", "Mod"}, {"QUIET.RAW", "QUIET", "raw"},
      {"RAWS.RAX", "RAWS", "RAX"},   {"NOEXT", "NOEXT", ""},
      {"SHORT.MO", "SHORT", "MO"},
  };
  std::vector<Entry> entries;
  for (const Put& p : puts) {
    card.put(p.file, testimage::pattern(7, 300));
    std::string ext = p.file + std::string(p.base).size();
    if (!ext.empty()) ext = ext.substr(1);
    if (ext != p.stored) {
      int64_t at = card.entryOffset(name11(p.base, ext));
      ASSERT_GE(at, 0) << p.file;
      card.write(static_cast<uint64_t>(at) + 8, Bytes(p.stored, p.stored + 3));
    }
    entries.push_back({p.base, p.stored, false});
  }
  auto r = play(card, 0.8);
  ASSERT_EQ(r.status, 0) << r.errors;
  auto head = splitHead(r.console);
  ASSERT_TRUE(head.matched) << r.console;
  std::string list;
  for (const Entry& e : entries) list += name11(e.base, e.ext) + " ( 300 bytes )\r\n";
  expectStartsWith(head.rest, list + pass(entries) + pass(entries) + pass(entries));
}

// A directory whose name ends in .MOD goes to the player like a file; a file
// copied from a PC as "intro.raw" is stored upper case and plays. The long
// name mtools adds for it is not listed.
TEST(MainLoop, EntriesAreClassifiedByTheirShortExtensionOnly) {
  Image card("classify", {16, 16, 2, 0});
  card.mkdir("TUNES.MOD");
  card.put("intro.raw", testimage::pattern(3, 1024));
  card.put("X.RAW", testimage::pattern(4, 1536));
  auto r = play(card, 0.8);
  ASSERT_EQ(r.status, 0) << r.errors;
  auto head = splitHead(r.console);
  ASSERT_TRUE(head.matched) << r.console;
  const std::vector<Entry> entries = {
      {"TUNES", "MOD", true}, {"INTRO", "RAW", true}, {"X", "RAW", true}};
  const std::string list = name11("TUNES", "MOD") + " ( 0 bytes )\r\n" + name11("INTRO", "RAW") +
                           " ( 1024 bytes )\r\n" + name11("X", "RAW") + " ( 1536 bytes )\r\n";
  expectStartsWith(foldPlayers(head.rest), list + pass(entries) + pass(entries));
}

// Entries whose stored names hold terminal control bytes (ESC [, an 8-bit
// CSI, BEL, DEL) are listed, scanned and played with '?' for each byte outside
// printable ASCII; the file still opens by its stored name, and a real name
// beside them prints as it is.
TEST(MainLoop, NameBytesOutsidePrintableAsciiPrintAsQuestionMarks) {
  Image card("crafted", {16, 16, 2, 0});
  struct Craft {
    const char* file;
    std::string stored;  // the 11 name bytes written over the entry's
    std::string shown;
    uint32_t size;
  };
  const Craft crafts[] = {
      {"EVIL.RAW", std::string("\x1B[2JA\x7F  RAW"), "?[2JA?  RAW", 1024},
      {"SKIP.TXT", std::string("\x9B" "1m\x07    T\x1BT"), "?1m?    T?T", 300},
      {"REAL.RAW", "REAL    RAW", "REAL    RAW", 1536},
  };
  std::string list;
  for (const Craft& c : crafts) {
    card.put(c.file, testimage::pattern(5, c.size));
    const std::string base(c.file, std::string(c.file).find('.'));
    const int64_t at = card.entryOffset(name11(base, std::string(c.file).substr(base.size() + 1)));
    ASSERT_GE(at, 0) << c.file;
    card.write(static_cast<uint64_t>(at), Bytes(c.stored.begin(), c.stored.end()));
    list += c.shown + " ( " + std::to_string(c.size) + " bytes )\r\n";
  }
  const std::string pass = "Playing file ?[2JA?.RAW...\r\n<player>\r\r\n"
                           "Scanning: ?1m?    T?T[T?T]\r"
                           "Playing file REAL.RAW...\r\n<player>\r\r\n"
                           "Played all, starting over...\r\n";
  auto r = play(card, 0.6);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_TRUE(std::all_of(r.console.begin(), r.console.end(), [](char c) {
    return (c >= ' ' && c <= '~') || c == '\r' || c == '\n';
  })) << r.console;
  auto head = splitHead(r.console);
  ASSERT_TRUE(head.matched) << r.console;
  expectStartsWith(foldPlayers(head.rest), list + pass + pass);
  const size_t evil = r.console.find("Playing file ?[2JA?.RAW...");
  const size_t started = r.console.find("[audioStart]", evil);
  EXPECT_LT(started, r.console.find("Playing file REAL.RAW")) << "the crafted RAW file plays";
}

struct FailureCase {
  const char* name;
  const char* card;       // "": no card; "zero": a zeroed image; "fat": a FAT16 card
  uint8_t partitionType;  // for "fat": an MBR entry of this type (0: none)
  const char* fault;      // --fault spec or ""
  const char* diagnostics;  // regex of the mount's lines after "Initializing... "
  int code;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class MountFailure : public ::testing::TestWithParam<FailureCase> {};

// After "failed with %i." nothing more comes, however long the board runs.
TEST_P(MountFailure, ReportsItsCodeAndStopsThere) {
  const FailureCase& c = GetParam();
  systest::ScratchDir dir(std::string("mountfail-") + c.name);
  std::vector<std::string> args = {systest::playerElf(), "--seconds", "3"};
  std::unique_ptr<Image> fat;
  if (std::string(c.card) == "zero") {
    ASSERT_EQ(systest::sh("truncate -s 4M " + dir.file("zero.img")), 0);
    args.insert(args.end(), {"--card", dir.file("zero.img")});
  } else if (std::string(c.card) == "fat") {
    fat = std::make_unique<Image>(std::string("fail-") + c.name, Layout{16, 16, 2, c.partitionType});
    fat->put("SONG.RAW", testimage::pattern(1, 4096));
    args.insert(args.end(), {"--card", fat->path()});
  }
  if (*c.fault) args.insert(args.end(), {"--fault", c.fault});
  auto r = systest::runSim(args, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  std::smatch m;
  const std::regex expected(std::string(mainloop::kBannerPattern) + "Initializing\\.\\.\\. " +
                            c.diagnostics + "failed with " + std::to_string(c.code) + "\\.\r\n");
  EXPECT_TRUE(std::regex_match(r.console, m, expected)) << r.console;
}

const char* const kBringUp =
    "spiInit for SSP/SPI1\r\n(?:Card is initialising\\.\r\n)+"
    "CSD:(?: [0-9A-F]{2}){16}\r\nDrive Size is [0-9]+ Bytes \\([0-9]+ Sectors\\)\r\n"
    "Init done\\.\\.\\.\r\n";

INSTANTIATE_TEST_SUITE_P(
    MainLoop, MountFailure,
    ::testing::Values(
        FailureCase{"NoCard", "", 0, "",
                    "spiInit for SSP/SPI1\r\nCard failed to init, breaking up\\.\\.\\.\r\n", -1},
        FailureCase{"SilentCard", "fat", 0, "noresponse",
                    "spiInit for SSP/SPI1\r\nCard failed to init, breaking up\\.\\.\\.\r\n", -1},
        FailureCase{"NeverReady", "fat", 0, "r1:cmd=a41,value=1",
                    "spiInit for SSP/SPI1\r\n(?:Card is initialising\\.\r\n)+"
                    "Card didn't return the ready state, breaking up\\.\\.\\.\r\n",
                    -1},
        FailureCase{"ZeroedCard", "zero", 0, "", kBringUp, -2},
        // A partition type the player does not serve: it looks at sector 0
        // itself and finds a partition table, not a FAT boot sector.
        FailureCase{"LinuxPartition", "fat", 0x83, "", kBringUp, -2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
