/*
 * Looks in the mounted volume's tables for values that mislead the player and words each finding
 * as one line of text. volumeFaults() runs three independent checks; each returns an empty string
 * when it has nothing to tell, so a new check only needs adding to its list. garbageIn() judges a
 * single directory entry against the volume's size, and the root check uses it too, to tell
 * entries from other data. The volume in fw::efs must be mounted before volumeFaults() runs, since
 * the sector positions come from its fields.
 */
#include "tools/mkcard/volumecheck.h"

#include <cstdio>
#include <cstring>

#include "firmware/storage/disk.h"
#include "firmware/storage/fat.h"

namespace mkcard {
namespace {

using fw::fat::ld_word;

constexpr unsigned kBpbReserved = 14;
constexpr unsigned kBpbFats = 16;
constexpr unsigned kBpbMedia = 21;
// Entries in one sector of a fixed root: formatters give the root whole sectors.
constexpr unsigned kEntriesPerSector = fw::fat::ENTRIES_PER_SECTOR;
// The most entries a fixed root holds in practice; the scan for unseen ones stops there.
constexpr unsigned kRootScanEntries = 512;
const char kNotInNames[] = "\"*+,./:;<=>?[\\]|";

// A FAT begins with the media byte and then 0xFF: its entries for clusters 0 and 1.
bool startsAsFat(uint32_t sector, uint8_t media) {
  uint8_t s[fw::fat::SECTOR_SIZE];
  return fw::diskRead(sector, s) == 0 && s[0] == media && s[1] == 0xFF;
}

std::string fatCopies(const fw::Volume& v) {
  uint8_t boot[fw::fat::SECTOR_SIZE];
  if (fw::diskRead(v.partitionStart, boot) != 0) return "";
  const unsigned fats = boot[kBpbFats];
  // The FATs follow the reserved sectors and lie fatSectors apart. With a count of 3, fatSectors 9
  // and two real FATs, the sector at first + 18 fails the test and the player's root is (3 - 2) *
  // 9 = 9 sectors off.
  const uint32_t first = v.partitionStart + ld_word(boot + kBpbReserved);
  unsigned found = 0;
  while (found < fats && startsAsFat(first + found * v.fatSectors, boot[kBpbMedia])) ++found;
  // Finding no FAT at all proves nothing about the count, so only a mix of found and missing
  // copies is told.
  if (found == fats || found == 0) return "";
  return "the boot sector counts " + std::to_string(fats) + " copies of the FAT, but only " +
         std::to_string(found) + " lie on the card (sector " +
         std::to_string(first + found * v.fatSectors) + " is not a FAT): the player takes the count "
         "as written and looks for the root directory and every file " +
         std::to_string((fats - found) * v.fatSectors) + " sectors too far on, in other data. Fix: "
         "rebuild the card, or set byte 16 of the boot sector back to " + std::to_string(found);
}

bool inUse(const uint8_t* e) {
  return e[0] != fw::fat::NAME_END && e[0] != fw::fat::NAME_DELETED &&
         (e[fw::fat::DIR_ATTR] & fw::fat::ATTR_LONG_NAME_MASK) != fw::fat::ATTR_LONG_NAME_MASK;
}

// Entries in use after the ones the root's count takes in, up to the first end mark.
unsigned unseenEntries(const fw::Volume& v) {
  unsigned unseen = 0;
  uint8_t s[fw::fat::SECTOR_SIZE];
  // Starts inside the sector that the count cuts short: with 500 entries and 16 to a sector, i =
  // 500 is entry 4 of sector 31.
  for (unsigned i = v.rootEntries; i < kRootScanEntries; ++i) {
    if (fw::diskRead(v.rootStart + i / kEntriesPerSector, s) != 0) break;
    const uint8_t* e = s + (i % kEntriesPerSector) * fw::fat::ENTRY_SIZE;
    if (e[0] == fw::fat::NAME_END) break;
    if (!inUse(e)) continue;
    fw::DirEntry d{};
    std::memcpy(d.name, e, 11);
    // garbageIn() takes the attribute byte from name[11], so the raw entry is put into that form
    // first.
    d.name[11] = static_cast<char>(e[fw::fat::DIR_ATTR]);
    d.size = fw::fat::ld_dword(e + fw::fat::DIR_SIZE);
    // Past the count there may be file data; what cannot be an entry is left out of the number.
    if (garbageIn(d, v).empty()) ++unseen;
  }
  return unseen;
}

std::string entries(unsigned n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

std::string rootSize(const fw::Volume& v) {
  // A FAT32 root is a cluster chain with no fixed size to check; rootChain() looks at that one.
  if (v.fatBits == 32 || v.rootEntries % kEntriesPerSector == 0) return "";
  const unsigned unseen = unseenEntries(v);
  return "the boot sector gives the root directory room for " + entries(v.rootEntries) +
         ", part of a sector (formatters give it whole sectors, mostly 512 entries): the player "
         "lists only that many" + (unseen ? " and never sees the " + entries(unseen) + " after them" : "") +
         ", and reads every file from sectors counted from the end of that one sector. Fix: rebuild "
         "the card";
}

std::string rootChain(fw::Volume& v) {
  if (v.fatBits != 32) return "";
  uint32_t clusters = 0;
  const fw::fat::Result r = fw::fat::chainLength(&v, v.rootCluster, &clusters);
  if (r == fw::fat::Result::BadChain)
    return "the root directory's cluster chain from cluster " + std::to_string(v.rootCluster) +
           " loops back on itself: the player lists nothing and plays nothing. Fix: rebuild the card";
  if (r != fw::fat::Result::Ok) return "the root directory's cluster chain cannot be read: the player lists nothing";
  return "";
}

std::string hexName(const char* name) {
  std::string out;
  char b[4];
  for (unsigned i = 0; i < 11; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", static_cast<uint8_t>(name[i]));
    out += b;
  }
  return out;
}

}  // namespace

std::vector<std::string> volumeFaults() {
  fw::Volume& v = fw::efs.volume;
  std::vector<std::string> out;
  for (const std::string& f : {fatCopies(v), rootSize(v), rootChain(v)})
    if (!f.empty()) out.push_back(f);
  return out;
}

std::string garbageIn(const fw::DirEntry& entry, const fw::Volume& volume) {
  const uint8_t attr = static_cast<uint8_t>(entry.name[11]);
  bool badName = entry.name[0] == ' ';
  for (unsigned i = 0; i < 11; ++i) {
    const uint8_t c = static_cast<uint8_t>(entry.name[i]);
    // strchr() would also match the list's end mark, but a zero byte is already caught as below
    // 0x20.
    if (c < 0x20 || c == 0x7F || std::strchr(kNotInNames, c) != nullptr) badName = true;
  }
  std::string why;
  // Only the first reason that applies is told, in the order name, attribute, size. The volume's
  // size is worked out in 64 bits, as it can pass 4 GB.
  if (badName) why = "its name bytes " + hexName(entry.name) + " are no 8.3 name";
  else if (attr & 0xC0) why = "its attribute byte sets bits no entry uses";
  else if (uint64_t{entry.size} > (uint64_t{volume.clusterCount} << volume.clusterShift) * fw::fat::SECTOR_SIZE)
    why = "its size (" + std::to_string(entry.size) + " bytes) is more than the volume holds";
  return why.empty() ? "" : "not a file's entry: " + why;
}

}  // namespace mkcard
