/*
 * Reads a card image with the player's own code and says, entry by entry, what would happen to it
 * on the player. checkCard opens and mounts the image, listEntries walks the root, and judge opens
 * each RAW or MOD entry and hands it to the check for its kind. Two later passes, for entries that
 * open another file and for the settings file, need the complete list and replace verdicts set
 * before. Everything works on one open disk and on the globals fw::efs.volume and fw::fp, so only
 * one card can be checked at a time, and the RAW and MOD checks rely on the file judge has just
 * opened. printReport turns the result into text and a clean or not clean answer.
 */
#include "tools/mkcard/check.h"

#include <algorithm>
#include <cstring>

#include "firmware/app/settings.h"
#include "firmware/console/debug.h"
#include "firmware/mod/modload.h"
#include "firmware/mod/tracker.h"
#include "firmware/mod/voices.h"
#include "firmware/storage/disk.h"
#include "firmware/storage/efs.h"
#include "firmware/storage/fat.h"
#include "tools/common/modheap.h"
#include "tools/common/modkind.h"
#include "tools/common/modlayout.h"
#include "tools/common/rawcoding.h"
#include "tools/common/songwalk.h"
#include "tools/mkcard/imagedisk.h"
#include "tools/mkcard/stage.h"
#include "tools/mkcard/volumecheck.h"

namespace mkcard {
namespace {

constexpr uint32_t kSector = 512;
constexpr uint8_t kAccepted[] = {0x01, 0x04, 0x06, 0x0B, 0x5C, 0x5E};

bool acceptedType(uint8_t t) { return std::find(std::begin(kAccepted), std::end(kAccepted), t) != std::end(kAccepted); }

uint32_t le32(const uint8_t* p) { return fw::fat::ld_dword(p); }

std::string hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v & 0xFF);
  return b;
}

// `start` counts sectors from the beginning of the image, and `index` from 1, as sfdisk numbers
// partitions.
struct Partition {
  unsigned index;  // 1..4
  uint8_t type;
  uint32_t start;
};

// The partition table in sector 0, if it reads as one.
std::vector<Partition> partitions() {
  std::vector<Partition> out;
  uint8_t s[kSector];
  // An unreadable sector 0 or one without the 55 AA signature gives an empty list, not an error.
  if (!readRawSector(0, s) || s[510] != 0x55 || s[511] != 0xAA) return out;
  for (unsigned i = 0; i < 4; ++i) {
    // The table has four entries of 16 bytes from byte 446 and so ends right before the signature
    // at 510. In an entry, byte 0 is the boot flag, byte 4 the type and bytes 8 to 11 the first
    // sector.
    const uint8_t* e = s + 446 + 16 * i;
    const uint32_t lba = le32(e + 8);
    // A volume without a partition table has the same signature in sector 0, with boot code where
    // the table would be. The tests on flag, type and range drop entries that cannot be real, and
    // they also ensure that `start` lies inside the image, as mountAt needs for its subtraction.
    if ((e[0] == 0x00 || e[0] == 0x80) && e[4] != 0 && lba != 0 && lba < diskSectors())
      out.push_back({i + 1, e[4], lba});
  }
  return out;
}

// The player's mount of the card seen from `base` on.
bool mountAt(uint32_t base) {
  // From here on, sector 0 for the player's code is sector `base` of the image, and the volume
  // ends where the image ends. Both the base and fw::efs.volume stay set afterwards, and the
  // listing that follows depends on them.
  setDiskBase(base);
  return fw::fat::mount(&fw::efs.volume, diskSectors() - base) == fw::fat::Result::Ok;
}

// Low byte first; an odd last byte is dropped, so 5 bytes give 2 samples.
std::vector<uint16_t> samplesOf(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return s;
}

// Reads from the start of the open fw::fp. The result is cut to what file_fread delivered, so it
// can be shorter than both the file and `limit`.
std::vector<uint8_t> readFile(uint32_t limit) {
  std::vector<uint8_t> bytes(std::min(fw::fp.size, limit));
  bytes.resize(fw::file_fread(&fw::fp, 0, static_cast<uint32_t>(bytes.size()), bytes.data()));
  return bytes;
}

void checkRaw(EntryReport& e) {
  // Without a whole sector or a cluster there is nothing to measure or sample below, so these
  // files leave at once.
  if (e.size < kSector || fw::fp.clusters == 0) {
    e.verdict = Verdict::Unplayable;
    e.notes.push_back(e.size < kSector ? "under one whole sector: the player skips it"
                                       : "its entry has no clusters: the player skips it");
    return;
  }
  const uint64_t clusterBytes = uint64_t{kSector} << fw::fp.volume->clusterShift;
  const uint64_t chained = uint64_t{fw::fp.clusters} * clusterBytes;
  const uint64_t run = uint64_t{fw::fp.run} * clusterBytes;
  // `run` is what lies in one piece from the file's start. With 4,096-byte clusters, a file of
  // 10,000 bytes in 3 clusters of which the first 2 adjoin has 8,192 against 10,000 and is not
  // contiguous. Comparing with the smaller of chain and size keeps a file whose chain is merely
  // too short out of this case; the next test catches that one.
  if (run < std::min<uint64_t>(chained, e.size)) {
    e.verdict = Verdict::NotContiguous;
    e.notes.push_back("only the first " + std::to_string(run) + " of " + std::to_string(e.size) +
                      " bytes lie in consecutive sectors; after them the player plays whatever "
                      "follows on the card. Fix: rebuild the card with mkcard, or copy the files "
                      "onto a freshly formatted card, this one first");
  }
  // Both problems can hold at once: the earlier verdict stays and the note is added to it.
  if (chained < e.size) {
    if (e.verdict == Verdict::Play) e.verdict = Verdict::SizePastClusters;
    e.notes.push_back("its directory size, " + std::to_string(e.size) + " bytes, is more than its " +
                      std::to_string(fw::fp.clusters) + " clusters hold (" + std::to_string(chained) +
                      " bytes): for the rest the player plays whatever follows on the card. Fix: "
                      "fsck.fat -a cuts the size to the clusters, or rebuild the card");
  }
  // The player reads the two sectors after the file's first, wherever its chain goes.
  const uint32_t first = fw::file_getAddress(&fw::fp, 0);
  uint8_t s0[kSector] = {}, s1[kSector] = {};
  fw::diskRead(first, s0);
  fw::diskRead(first + 1, s1);
  const tools::Coding a = tools::rawTestCoding(static_cast<uint16_t>(s0[0] | (s0[1] << 8)));
  const tools::Coding b = tools::rawTestCoding(static_cast<uint16_t>(s1[0] | (s1[1] << 8)));
  // The two test codings rest on one sample each, the first of its sector, as the player decides.
  // The reference is guessed from a longer stretch of the file, so a quiet or odd first sample
  // does not sway it in the same way.
  const tools::Coding real = tools::guessCoding(samplesOf(readFile(kCodingProbeBytes)));
  // The second sector is looked at first because its coding is the one the file goes on with; a
  // wrong guess in the first sector alone is only a click.
  if (b != real) {
    if (e.verdict == Verdict::Play) e.verdict = Verdict::WrongCoding;
    e.notes.push_back(std::string("looks ") + tools::codingName(real) + " but would be decoded as " +
                      tools::codingName(b) + " (its second sector starts near 0x" +
                      (b == tools::Coding::Unsigned ? "8000" : "0000") +
                      "). Fix: rebuild it with mkcard, which puts a short silence ahead");
  } else if (a != real) {
    if (e.verdict == Verdict::Play) e.verdict = Verdict::WrongCoding;
    e.notes.push_back(std::string("its first sector would be decoded as ") + tools::codingName(a) +
                      " (a click at the start). Fix: rebuild it with mkcard");
  }
  // These two notes leave the verdict alone. A file of 1,300 bytes gets both: it is under 1,536,
  // and its last 276 bytes are a partial sector.
  if (e.size < 3 * kSector)
    e.notes.push_back("under 3 whole sectors: its first two sectors loop for a moment and it ends");
  if (e.size % kSector != 0)
    e.notes.push_back("its last " + std::to_string(e.size % kSector) +
                      " bytes (a partial sector) are never heard");
}

// What the player makes of a module: the file's kind, the samples without a
// heap block, and whether the song ends (walked by the player's sequencer
// over the open file).
void checkMod(EntryReport& e) {
  const std::vector<uint8_t> bytes = readFile(kModuleProbeBytes);
  // The probe holds only the start of the file, so the full size goes along separately. For the
  // two refused kinds the function returns here, before the heap plan, layout and song walk read
  // the header as that of a four-channel module.
  const tools::ModClass kind = tools::classifyModule(bytes.data(), bytes.size(), e.size);
  if (kind.kind == tools::ModKind::NotModule) {
    e.verdict = Verdict::NotModule;
    e.notes.push_back("not a module the player reads: " + kind.what +
                      "; the player reads it as one all the same. See modcheck");
    return;
  }
  if (kind.kind == tools::ModKind::OtherChannels) {
    e.verdict = Verdict::OtherChannels;
    e.notes.push_back("a module for " + kind.what +
                      ": the player plays it as four channels, so it will sound wrong");
    return;
  }
  const tools::HeapPlan plan = tools::planModHeap(bytes.data(), bytes.size());
  // The player reads the file as far as its chain goes.
  const uint64_t chained = (uint64_t{fw::fp.clusters} * kSector) << fw::fp.volume->clusterShift;
  // The bytes the player can reach: a directory size larger than the chain adds nothing to them.
  // The tests for a cut-off file and for streaming use this figure instead of the listed size.
  const uint64_t have = std::min<uint64_t>(e.size, chained);
  if (chained < e.size) {
    e.verdict = Verdict::SizePastClusters;
    e.notes.push_back("its directory size, " + std::to_string(e.size) + " bytes, is more than its " +
                      std::to_string(fw::fp.clusters) + " clusters hold (" + std::to_string(chained) +
                      " bytes): the player reads the rest as silence. Fix: copy the whole file again");
  }
  const std::string truncated = tools::truncatedText(tools::modLayout(bytes.data(), have, e.size), have);
  if (!truncated.empty()) {
    // Replaces a SizePastClusters verdict, while the note for that one stays in the list.
    e.verdict = Verdict::Truncated;
    e.notes.push_back(truncated + ". See modcheck");
  }
  if (plan.streams) {
    const size_t n = tools::unplacedSamples(plan).size();
    e.notes.push_back("plays; " + std::to_string(n) + (n == 1 ? " sample streams" : " samples stream") +
                      " from the card, so the file should be contiguous for full speed. See modcheck");
    const uint64_t run = (uint64_t{fw::fp.run} * kSector) << fw::fp.volume->clusterShift;
    // For a module, fragments cost only reading speed, so this adds a note and no verdict, unlike
    // the same finding on a RAW file. It is raised only when samples stream from the card.
    if (run < have)
      e.notes.push_back("its file is not contiguous (the first " + std::to_string(run) + " of " +
                        std::to_string(have) + " bytes are): streamed samples read slower, "
                        "so a busy song may fall behind. Fix: copy it onto a freshly formatted card");
  }
  // With no orders there is no song to walk, so this returns first; the verdict stays as it was.
  if (fw::modSongLength(bytes.data()) == 0) {
    e.notes.push_back("its song length is 0: nothing plays");
    return;
  }
  // The walk reads patterns through fw::fp, so the file must still be open here. Only NeverEnds is
  // reported; a walk that stops as TooLong adds no note. A verdict about damage to the file takes
  // precedence over this one.
  if (tools::walkSong(bytes.data(), e.size).end == tools::SongWalk::End::NeverEnds) {
    if (e.verdict == Verdict::Play) e.verdict = Verdict::NeverEnds;
    e.notes.push_back("never ends: the player stays on it until next is pressed");
  }
}

// The verdict for one entry of the player's listing.
EntryReport judge(const fw::DirEntry& d) {
  EntryReport e;
  // The entry holds 11 name bytes, blank-padded and without a dot, and the attribute byte right
  // after them.
  e.name.assign(d.name, 11);
  e.size = d.size;
  const uint8_t attr = static_cast<uint8_t>(d.name[11]);
  const std::string ext = e.name.substr(8, 3);
  std::string base = e.name.substr(0, 8);
  // The base is cut at its first blank, the extension only at its end: "MY SONG MOD" is shown as
  // MY.MOD. markSameNames depends on this cut to find entries that open another file.
  base.erase(std::find(base.begin(), base.end(), ' '), base.end());
  const bool raw = ext == "RAW", mod = ext == "MOD";
  std::string trimmedExt = ext;
  trimmedExt.erase(trimmedExt.find_last_not_of(' ') + 1);
  e.shown = trimmedExt.empty() ? base : base + "." + trimmedExt;
  // Tested before the extension, as the other fields of such an entry mean nothing. Only the shown
  // name gets its unprintable bytes replaced; `name` keeps the bytes as they are on the card.
  const std::string garbage = garbageIn(d, fw::efs.volume);
  if (!garbage.empty()) {
    for (char& c : e.shown)
      if (static_cast<uint8_t>(c) < 0x20 || static_cast<uint8_t>(c) >= 0x7F) c = '?';
    e.verdict = Verdict::Garbage;
    e.notes.push_back(garbage + "; the player lists it" +
                      (raw || mod ? " and tries to play it" : " and skips it"));
    return e;
  }
  // The comparison is exact, so "mod" ends up here. A directory or label whose extension reads RAW
  // or MOD does not: it goes on to the open below, as it does on the player.
  if (!raw && !mod) {
    e.verdict = Verdict::Skip;
    std::string upper = ext;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (attr & fw::fat::ATTR_VOLUME) e.notes.push_back("the volume label");
    else if (attr & fw::fat::ATTR_DIRECTORY) e.notes.push_back("a directory");
    else if (upper == "RAW" || upper == "MOD")
      e.notes.push_back("extension '" + trimmedExt + "' is not upper case; the player plays MOD and RAW "
                        "only as written so. Fix: rename it, e.g. mren -i IMAGE ::" + e.shown + " ::" +
                        base + "." + upper + " (or rebuild with mkcard)");
    else e.notes.push_back("the player plays only MOD and RAW files");
    return e;
  }
  e.verdict = Verdict::Play;
  // Opened by name, like the player does it, and not through this entry. That may reach a
  // different file, whose findings then land on this entry until markSameNames replaces them.
  if (fw::file_fopen(&fw::fp, &fw::efs.volume, e.shown.c_str(), 'r') != 0) {
    e.verdict = Verdict::Unplayable;
    e.notes.push_back(attr & fw::fat::ATTR_DIRECTORY ? "a directory: the player tries to play it and "
                                                       "cannot open it"
                                                     : "the player cannot open it");
    return e;
  }
  if (raw) checkRaw(e);
  else checkMod(e);
  fw::file_fclose(&fw::fp);
  return e;
}

// The 11 blank-padded name bytes the player looks up for NAME.EXT.
std::string lookedUp(const std::string& shown) {
  // The reverse of the shown form: MY.MOD becomes "MY", six blanks and "MOD", which can be
  // compared with the `name` of an entry.
  const size_t dot = shown.find('.');
  std::string base = shown.substr(0, dot), ext = dot == std::string::npos ? "" : shown.substr(dot + 1);
  base.resize(8, ' ');
  ext.resize(3, ' ');
  return base + ext;
}

// The player opens a file by the NAME.EXT it makes of its entry, which finds
// the first entry of that name: an entry whose name holds a blank, or a second
// entry of one name, plays that first file again.
void markSameNames(std::vector<EntryReport>& entries) {
  for (size_t i = 0; i < entries.size(); ++i) {
    EntryReport& e = entries[i];
    // These entries are not opened by the player or fail to open, so none of them plays another
    // file.
    if (e.verdict == Verdict::Skip || e.verdict == Verdict::Garbage || e.verdict == Verdict::Unplayable) continue;
    const std::string opened = lookedUp(e.shown);
    const auto first = std::find_if(entries.begin(), entries.end(), [&](const EntryReport& o) { return o.name == opened; });
    // Finding itself first is the normal case. The search compares the stored name bytes, so
    // changing `shown` further down does not disturb later rounds.
    if (first == entries.end() || static_cast<size_t>(first - entries.begin()) == i) continue;
    const std::string target = e.shown;
    e.verdict = Verdict::SameName;
    // The notes so far describe the file that was opened, not this entry's own bytes, so they go.
    e.notes.clear();
    // With "MY SONG MOD" and "MY.MOD" on one card, the first opens the second. Its shown form is
    // rebuilt as MY SONG.MOD, so that the report does not list two entries alike.
    if (e.name != opened) {
      std::string base = e.name.substr(0, 8), ext = e.name.substr(8);
      base.erase(base.find_last_not_of(' ') + 1);
      ext.erase(ext.find_last_not_of(' ') + 1);
      e.shown = base + "." + ext;
      e.notes.push_back("its name '" + e.name + "' holds a blank: the player cuts it there and opens " + target +
                        ", so here it plays " + target + " a second time and never this entry's own bytes. "
                        "Fix: rename it to a name without a blank (mren), or rebuild the card with mkcard");
    } else {
      e.notes.push_back("a second entry named " + target + ": the player opens the first one by that name, so "
                        "here it plays that file a second time and never this entry's own bytes. Fix: rename "
                        "one of them (mren), or rebuild the card with mkcard");
    }
  }
}

std::string playerConsole;  // what the player's code prints while the check runs it

// Stands in for the player's character output. Carriage returns are dropped so that lines can be
// split at the newline alone.
int toConsole(int c) {
  if (c != '\r') playerConsole.push_back(static_cast<char>(c));
  return c;
}

// What the player takes from PLAYER.CFG at mount, by running its own reader
// over the volume: the settings on the file's entry, each line it names and
// ignores as a warning. The player's settings are off again afterwards.
void checkSettings(CardReport& r) {
  const auto entry = std::find_if(r.entries.begin(), r.entries.end(),
                                  [](const EntryReport& e) { return e.name == "PLAYER  CFG"; });
  // Opening is only a test that the player would find the file by name; it is closed again before
  // readSettings runs.
  if (entry == r.entries.end() || fw::file_fopen(&fw::fp, &fw::efs.volume, kSettingsFile, 'r') != 0) return;
  fw::file_fclose(&fw::fp);
  playerConsole.clear();
  // The output function is a global of the player's code, so the earlier one is put back straight
  // after the call. The buffer is shared between checks too, hence the clearing before it.
  const fw::putcharfunc_t was = fw::putcharfunc;
  fw::lpc2000_debug_devopen(toConsole);
  fw::readSettings();
  fw::lpc2000_debug_devopen(was);
  // Overrides the Skip that judge gives to the extension CFG, so the entry does not count as an
  // ignored file.
  entry->verdict = Verdict::Settings;
  entry->notes = {std::string("the player's settings, taken at each mount before the first file: full mix ") +
                  (fw::bFullMix ? "on" : "off") + ", tracker effects " + (fw::bTrackerEffects ? "on" : "off")};
  fw::SetFullMix(false);
  fw::SetTrackerEffects(false);
  // Takes complete lines only; text after the last newline is left out. Lines that do not begin
  // with the settings file's name are other output and are passed over.
  for (size_t at = 0, end; (end = playerConsole.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = playerConsole.substr(at, end - at);
    if (line.starts_with(std::string(kSettingsFile) + ":"))
      r.warnings.push_back(line + " (the player takes only the lines mix=full and effects=tracker)");
  }
}

void listEntries(CardReport& r) {
  // Separates an empty root from a card on which no volume was found, for which printReport must
  // not say that nothing is listed.
  r.listed = true;
  r.volumeStart = fw::efs.volume.partitionStart;
  r.fatBits = fw::efs.volume.fatBits;
  for (const std::string& f : volumeFaults()) r.warnings.push_back(f);
  fw::DirListing listing{};
  fw::ls_openDir(&listing, &fw::efs.volume, "/");
  // A damaged directory could chain forever; the root never holds this many.
  for (unsigned guard = 0; guard < 65536 && fw::ls_getNext(&listing) == 0; ++guard)
    r.entries.push_back(judge(listing.currentEntry));
  // The order counts: markSameNames looks through the whole list, and checkSettings overwrites a
  // verdict judge has set.
  markSameNames(r.entries);
  checkSettings(r);
  // Files that play badly still count as playing, a wrong coding or a non-module included, because
  // the player does start them.
  const bool plays = std::any_of(r.entries.begin(), r.entries.end(), [](const EntryReport& e) {
    return e.verdict != Verdict::Skip && e.verdict != Verdict::Garbage && e.verdict != Verdict::Unplayable &&
           e.verdict != Verdict::Settings;
  });
  if (!plays)
    r.warnings.push_back("nothing on this card plays: the player lists the root, plays nothing and "
                         "starts over, again and again");
}

// sfdisk takes the type in hexadecimal without a prefix: b is 0x0B for FAT32, and 6 is 0x06 for
// the rest.
std::string fixCommand(const Partition& p, unsigned fatBits) {
  return "sfdisk --part-type IMAGE " + std::to_string(p.index) + " " + (fatBits == 32 ? "b" : "6") +
         "   (for a card in a reader: sudo sfdisk --part-type /dev/sdX " + std::to_string(p.index) +
         " " + (fatBits == 32 ? "b" : "6") + ")";
}

}  // namespace

// The switch has no default, so compilers that warn about unhandled enum values point here when a
// verdict is added. The "?" is left for values outside the enum.
const char* verdictName(Verdict v) {
  switch (v) {
    case Verdict::Play: return "play";
    case Verdict::Skip: return "skip";
    case Verdict::NotContiguous: return "not contiguous";
    case Verdict::WrongCoding: return "wrong coding";
    case Verdict::Unplayable: return "cannot play";
    case Verdict::SizePastClusters: return "size past its clusters";
    case Verdict::Garbage: return "garbage";
    case Verdict::NotModule: return "not a module";
    case Verdict::OtherChannels: return "wrong channels";
    case Verdict::NeverEnds: return "never ends";
    case Verdict::Truncated: return "truncated";
    case Verdict::SameName: return "same name";
    case Verdict::Settings: return "settings";
  }
  return "?";
}

CardReport checkCard(const std::string& path) {
  CardReport r;
  std::string error;
  if (!openDisk(path, error)) {
    r.warnings.push_back(error);
    return r;
  }
  r.readable = true;
  const std::vector<Partition> parts = partitions();
  // Base 0 shows the player the whole card, and its own mount finds the partition or the bare
  // volume, just as on the device.
  if (mountAt(0)) {
    r.mounts = true;
    for (const Partition& p : parts) {
      // A card that mounts can still have a first partition the player passed over; that is worth
      // a warning only when the mounted volume is not the one in it.
      if (!acceptedType(p.type) && p.start != fw::efs.volume.partitionStart && p.index == 1)
        r.warnings.push_back("partition 1 has type " + hex2(p.type) + ", which the player does not accept; "
                             "it mounted another one");
    }
    listEntries(r);
  } else {
    r.mountCode = -2;
    // The usual reason: a FAT32 card formatted elsewhere carries type 0x0C.
    for (const Partition& p : parts) {
      // Accepted types had their chance in the mount above, so only refused ones are tried, each
      // directly at its start. The first that mounts is listed and ends the search. `mounts` stays
      // false, so the report is not clean even when all the files are good.
      if (acceptedType(p.type) || !mountAt(p.start)) continue;
      const unsigned bits = fw::efs.volume.fatBits;
      r.warnings.push_back("partition " + std::to_string(p.index) + " holds a FAT" + std::to_string(bits) +
                           " volume but has type " + hex2(p.type) +
                           "; the player accepts 0x01, 0x04, 0x06, 0x0B, 0x5C and 0x5E only, so it "
                           "does not mount this card (\"failed with -2.\"). Fix: " + fixCommand(p, bits) +
                           ". The listing below is what it plays after the fix");
      listEntries(r);
      // Set after listEntries, which recorded the start as seen from the shifted base; the report
      // needs the sector in the image, such as 2,048.
      r.volumeStart = p.start;
      break;
    }
    if (!r.listed) r.warnings.push_back("no FAT volume the player can mount (it prints \"failed with -2.\")");
  }
  closeDisk();
  return r;
}

int printReport(const std::string& path, const CardReport& r, std::FILE* out) {
  if (r.listed)
    std::fprintf(out, "%s: FAT%u volume at sector %u%s\n", path.c_str(), r.fatBits, r.volumeStart,
                 r.volumeStart == 0 ? " (no partition table)" : "");
  for (const std::string& w : r.warnings) std::fprintf(out, "warning: %s\n", w.c_str());
  // Clean means the card mounts as it is, there are no warnings, and each verdict is Play, Skip or
  // Settings. Notes alone do not count against it: a module that streams samples has a note and
  // still gives 0. mkcard turns a 1 from here into its own result 2.
  bool clean = r.mounts && r.warnings.empty();
  for (const EntryReport& e : r.entries) {
    std::fprintf(out, "  %-12s %10u  %s\n", e.shown.c_str(), e.size, verdictName(e.verdict));
    for (const std::string& n : e.notes) std::fprintf(out, "      %s\n", n.c_str());
    if (e.verdict != Verdict::Play && e.verdict != Verdict::Skip && e.verdict != Verdict::Settings) clean = false;
  }
  if (r.listed && r.entries.empty()) std::fprintf(out, "  (the player lists nothing)\n");
  return clean ? 0 : 1;
}

}  // namespace mkcard
