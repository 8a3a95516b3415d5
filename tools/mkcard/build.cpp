/*
 * Turns input files and folders into a finished card image, with the outside tools sfdisk,
 * mkfs.fat and mcopy doing the disk work. buildCard settles card names first, then stages the
 * files in a temporary work folder, and only after that fixes size, FAT type and partition type,
 * because a chosen size depends on the staged byte counts. The formatted but still empty volume is
 * mounted with the player's own FAT code to see whether the files fit, and then they are copied in
 * list order. ImageFile stands between this work and the user's path: its commit comes after the
 * last copy, and the final check reads the committed image. That fit test and the final check
 * share the global disk and fw::efs.volume, so each opens and closes the disk in turn.
 */
#include "tools/mkcard/build.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "firmware/storage/fat.h"
#include "tools/mkcard/check.h"
#include "tools/common/userfile.h"
#include "tools/mkcard/imagedisk.h"
#include "tools/mkcard/imagefile.h"
#include "tools/mkcard/names.h"
#include "tools/mkcard/run.h"
#include "tools/mkcard/stage.h"

namespace mkcard {
namespace {

namespace fs = std::filesystem;
constexpr uint32_t kSector = 512;
// The smallest volumes mkfs.fat makes of each type that the player, counting
// clusters, takes for that type.
constexpr uint64_t kSmallestFat16 = 9 * kMiB;
constexpr uint64_t kSmallestFat32 = 33 * kMiB;

// The card name, and what the player makes of the file under it; false with
// the reason on `log` when the name cannot be.
bool settleName(std::FILE* log, Item& it, const std::string& given) {
  // The source's kind and the card name's kind are judged apart: the source decides whether this
  // is audio, the card name what the player will take the file for.
  const Kind own = kindOf(it.source);
  if (!given.empty()) {
    it.name = upperCase(given);
    it.named = true;
    if (!isShortName(it.name)) {
      std::fprintf(log, "mkcard: %s: '%s' is not an 8.3 name (up to 8 letters, digits or "
                        "!#$%%&'()-@^_`{}~, a dot, up to 3 more)\n", it.source.c_str(), given.c_str());
      return false;
    }
    if (own == Kind::Audio && kindOf(it.name) != Kind::Raw) {
      say(log, it, "audio is stored as RAW; give the card name an extension RAW");
      return false;
    }
  } else {
    it.name = shortNameFor(it.source, own);
    const std::string base = baseNameOf(it.source);
    // The name the file would have if only its letter case changed. Audio swaps its extension for
    // RAW first, so the "not an 8.3 name" note depends on the stem and not on the extension that
    // goes away anyway.
    const std::string plain = own == Kind::Audio ? base.substr(0, base.size() - extensionOf(base).size()) + "RAW" : base;
    const std::string upperBase = upperCase(plain);
    if (!isShortName(upperBase))
      it.notes.push_back("not an 8.3 name; stored as " + it.name + " (name it with FILE=NAME.EXT)");
    else if (upperBase != plain && kindOf(it.name) != Kind::Other && own != Kind::Audio)
      it.notes.push_back("stored as " + it.name + ": the player matches MOD and RAW in upper case only");
  }
  // Audio keeps its kind although its card name ends in RAW, since the name alone could no longer
  // tell it from a file that was raw to begin with. For other files the card name decides, not the
  // source's.
  it.kind = own == Kind::Audio ? Kind::Audio : kindOf(it.name);
  if (it.name == kSettingsFile)
    it.notes.push_back("copied as " + it.name + ", the player's settings file: it reads it at each mount (the "
                       "check below shows what it takes)");
  else if (it.kind == Kind::Other)
    it.notes.push_back("copied as " + it.name + "; the player skips it (it plays MOD and RAW only)");
  return true;
}

// The files of one input: itself, or a folder's files in name order.
bool filesOf(std::FILE* log, const Input& in, std::vector<std::string>& files) {
  struct stat st {};
  if (::stat(in.path.c_str(), &st) != 0) {
    const bool split = !in.name.empty();
    std::fprintf(log, "mkcard: %s%s\n", tools::fileProblem(in.path, errno).c_str(),
                 split ? " (read as FILE=NAME; a file whose name holds '=' goes as ./NAME or after --)" : "");
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    files.push_back(in.path);
    return true;
  }
  if (!S_ISDIR(st.st_mode)) {
    std::fprintf(log, "mkcard: %s: not a file or folder\n", in.path.c_str());
    return false;
  }
  std::error_code ec;
  // Only regular files directly in the folder are taken; subfolders are passed over without a
  // message and not entered.
  for (const fs::directory_entry& e : fs::directory_iterator(in.path, ec))
    if (e.is_regular_file()) files.push_back(e.path().string());
  if (ec) {
    std::fprintf(log, "mkcard: %s\n", tools::fileProblem(in.path, ec.value()).c_str());
    return false;
  }
  // The directory gives its entries in no particular order, so sorting makes the card's order
  // repeatable. It compares bytes: "B.RAW" comes before "a.RAW". The list is new for each input,
  // so the order of the inputs themselves stays as given.
  std::sort(files.begin(), files.end());
  if (in.name.empty()) return true;
  std::fprintf(log, "mkcard: %s=%s: a folder takes no card name\n", in.path.c_str(), in.name.c_str());
  return false;
}

// Expands folders and settles the card names, each file readable.
bool collect(std::FILE* log, const std::vector<Input>& inputs, std::vector<Item>& items) {
  // Card names already given out, over all inputs together. A bad file sets `ok` to false and the
  // loop goes on, so one run reports every problem; `items` is then incomplete and must not be
  // used.
  std::set<std::string> taken;
  bool ok = true;
  for (const Input& in : inputs) {
    std::vector<std::string> files;
    if (!filesOf(log, in, files)) {
      ok = false;
      continue;
    }
    for (const std::string& f : files) {
      Item it{f, "", Kind::Other, false, {}, f};
      // Opened only to learn now, before anything is written, whether the file can be read.
      if (const int fd = ::open(f.c_str(), O_RDONLY); fd >= 0) {
        ::close(fd);
      } else {
        std::fprintf(log, "mkcard: %s\n", tools::fileProblem(f, errno).c_str());
        ok = false;
        continue;
      }
      if (!settleName(log, it, in.name)) {
        ok = false;
        continue;
      }
      // Names are compared after upper-casing, so a.mod=SONG.MOD and b.mod=song.mod clash. The
      // first one keeps the name and the second is refused rather than renamed.
      if (!taken.insert(it.name).second) {
        say(log, it, "a second file named " + it.name + " (name it with FILE=NAME.EXT)");
        ok = false;
        continue;
      }
      items.push_back(it);
    }
  }
  return ok;
}

// Adds 64 KiB a file for cluster rounding, then an eighth of the total and 4 MiB for tables and
// spare room, and doubles from 32 MiB until that fits. One file of 20 MiB needs about 26.6 MiB and
// gets 32 MiB; one of 30 MiB needs about 37.8 MiB and gets 64 MiB. It needs `bytes` to be set, so
// it runs after staging.
uint64_t chooseSize(const std::vector<Item>& items) {
  uint64_t content = 0;
  for (const Item& it : items) content += it.bytes + 64 * 1024;
  uint64_t size = 32 * kMiB;
  while (size < content + content / 8 + 4 * kMiB) size *= 2;
  return size;
}

// Rounds up, so that a minimum or a need is not understated: 9 MiB and one byte reads "10M".
std::string mib(uint64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB) + "M"; }

// The card's size and FAT type against what the player and mkfs.fat take.
bool sizeAllowed(std::FILE* log, uint64_t size, unsigned bits, bool partition, bool chosen) {
  // `chosen` tells whose figure this is, mkcard's or the user's, and only changes the wording of
  // the message.
  if (size > kSdhcMax) {
    if (chosen) std::fprintf(log, "mkcard: the files need a card of %s, more than an SDHC card holds (32G)\n", mib(size).c_str());
    else std::fprintf(log, "mkcard: --size %s is more than an SDHC card holds (32G)\n", mib(size).c_str());
    return false;
  }
  if (bits == 16 && size > kSdscMax) {
    std::fprintf(log, "mkcard: FAT16 goes up to 2G; use --fat 32 for a card this large\n");
    return false;
  }
  // The 2,048 sectors ahead of the partition are 1 MiB that the volume cannot use, so the smallest
  // partitioned card is 10 MiB for FAT16 and 34 MiB for FAT32.
  const uint64_t table = partition ? uint64_t{kPartitionStart} * kSector : 0;
  const uint64_t smallest = (bits == 32 ? kSmallestFat32 : kSmallestFat16) + table;
  if (size < smallest) {
    const std::string bare = partition ? " (" + mib(smallest - table) + " with --no-partition)" : "";
    std::fprintf(log, "mkcard: a card of %llu bytes is too small: the smallest FAT%u card is %s%s\n",
                 static_cast<unsigned long long>(size), bits, mib(smallest).c_str(), bare.c_str());
    return false;
  }
  return true;
}

// Whether the files fit the volume mkfs.fat made, read as the player reads it;
// nothing big is written before this says so.
bool filesFit(std::FILE* log, const std::string& image, const std::vector<Item>& items) {
  std::string error;
  if (!openDisk(image, error) || fw::fat::mount(&fw::efs.volume, diskSectors()) != fw::fat::Result::Ok) {
    std::fprintf(log, "mkcard: %s: mkfs.fat made no volume the player mounts\n", image.c_str());
    closeDisk();
    return false;
  }
  // The mount has filled in the volume's figures, and only these are read from here on, so the
  // disk can be closed before any outside tool writes to the image.
  const fw::Volume& v = fw::efs.volume;
  closeDisk();
  const uint64_t cluster = uint64_t{kSector} << v.clusterShift;
  // The FAT32 root takes a cluster; a fixed root has room for so many entries, one the label's.
  const uint64_t room = (uint64_t{v.clusterCount} - (v.fatBits == 32 ? 1 : 0)) * cluster;
  uint64_t need = 0;
  // Files take whole clusters: with 4,096-byte clusters a file of 5,000 bytes counts as 8,192, and
  // an empty one as 0.
  for (const Item& it : items) need += (it.bytes + cluster - 1) / cluster * cluster;
  if (need > room) {
    std::fprintf(log, "mkcard: the files take %s on the card, but its volume holds %s: give a larger "
                      "--size, or none and mkcard picks one\n", mib(need).c_str(), mib(room).c_str());
    return false;
  }
  // The label uses one entry of the fixed root, so a root of 512 entries takes 511 files.
  if (v.fatBits != 32 && items.size() + 1 > v.rootEntries) {
    std::fprintf(log, "mkcard: %zu files, but a FAT16 root holds %u entries beside the label; use --fat 32\n",
                 items.size(), v.rootEntries - 1u);
    return false;
  }
  return true;
}

// True means the tool failed and its own output is on `log`; callers stop the build on it.
bool failed(std::FILE* log, const char* tool, const RunResult& r) {
  if (r.status == 0) return false;
  std::fprintf(log, "mkcard: %s failed:\n%s", tool, r.output.c_str());
  return true;
}

// Whether an input takes the name of the settings file that --full-mix and
// --tracker write; each such input is named on `log`.
bool settingsClash(std::FILE* log, const BuildOptions& o, const std::vector<Item>& items) {
  bool clash = false;
  for (const Item& it : items) {
    if ((!o.fullMix && !o.tracker) || it.name != kSettingsFile) continue;
    say(log, it, "stored as PLAYER.CFG, the settings file that --full-mix and --tracker write; give "
                 "the options or this file, not both");
    clash = true;
  }
  return clash;
}

// Writes PLAYER.CFG in the work folder and adds it as the card's last file.
bool addSettings(std::FILE* log, const BuildOptions& o, const fs::path& work, std::vector<Item>& items) {
  // Each option adds one line; with both, the text is 25 bytes. The item does not go through
  // stage, so its staged path and byte count are set here. It joins the list even when writing
  // fails, but the false result then ends the build.
  const std::string text = std::string(o.fullMix ? "mix=full\n" : "") + (o.tracker ? "effects=tracker\n" : "");
  Item it{"PLAYER.CFG", kSettingsFile, Kind::Other, true, {}, (work / kSettingsFile).string(), text.size()};
  const std::string error = tools::writeWhole(it.staged, text.data(), text.size());
  if (!error.empty()) std::fprintf(log, "mkcard: %s\n", error.c_str());
  items.push_back(it);
  return error.empty();
}

// Takes the full unsigned value, so an option such as 0x106 is refused instead of being cut down
// to 0x06.
bool accepted(unsigned t) { return t == 0x01 || t == 0x04 || t == 0x06 || t == 0x0B || t == 0x5C || t == 0x5E; }

}  // namespace

// Fractions are allowed, and a unit must match one of the listed spellings exactly: "1.5K" gives
// 1,536, while "64MB" and "64m" give 0. BuildOptions reads a size of 0 as "choose one", so a
// caller has to tell a refused text from an option not given.
uint64_t parseSize(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (v <= 0 || end == text.c_str()) return 0;
  const std::string unit = end;
  double scale = 1;
  if (unit == "K" || unit == "k" || unit == "KiB") scale = 1024;
  else if (unit == "M" || unit == "MiB") scale = 1024.0 * 1024;
  else if (unit == "G" || unit == "GiB") scale = 1024.0 * 1024 * 1024;
  else if (!unit.empty()) return 0;
  // Rounds down to whole sectors: "1000" gives 512, and "100" gives 0, the same answer as for text
  // that is no size.
  return static_cast<uint64_t>(v * scale) / kSector * kSector;
}

int buildCard(const BuildOptions& o, std::FILE* log) {
  std::vector<Item> items;
  if (!collect(log, o.inputs, items) || settingsClash(log, o, items)) return 1;
  std::vector<std::string> sources;
  for (const Item& it : items) sources.push_back(it.source);
  ImageFile image;
  if (!image.target(log, o.image, sources)) return 1;
  // A size the user gave can be refused before the work of staging; a chosen size is checked
  // further down, once it is known.
  if (o.size && !sizeAllowed(log, o.size, o.fatBits ? o.fatBits : o.size >= kFat32From ? 32 : 16, o.partition, false))
    return 1;
  std::error_code ec;
  // The process number keeps two builds running at once out of each other's work folder.
  const fs::path work = fs::temp_directory_path() / ("mkcard-" + std::to_string(::getpid()));
  fs::create_directories(work, ec);
  // Removes the staged files on every way out of the function, the early returns included. The
  // error_code form keeps the destructor from throwing.
  struct Cleanup {
    fs::path p;
    ~Cleanup() { std::error_code e; fs::remove_all(p, e); }
  } cleanup{work};

  bool ok = true;
  for (Item& it : items) {
    for (const std::string& note : it.notes) say(log, it, note);
    // stage stands left of && so that it also runs after an earlier file has failed, and every
    // file gets its messages.
    ok = stage(log, it, work) && ok;
  }
  if (!ok || ((o.fullMix || o.tracker) && !addSettings(log, o, work, items))) return 1;

  const uint64_t size = o.size ? o.size : chooseSize(items);
  const unsigned bits = o.fatBits ? o.fatBits : size >= kFat32From ? 32 : 16;
  if (!o.size && !sizeAllowed(log, size, bits, o.partition, true)) return 1;
  unsigned type = o.partitionType;
  // Type 0x04 is the FAT16 type for partitions under 32 MiB and 0x06 the one for larger ones. A
  // card of exactly 32 MiB gets 0x06.
  if (type == 0) type = bits == 32 ? 0x0B : size < 32 * kMiB ? 0x04 : 0x06;
  if (o.partition && !accepted(type)) {
    std::fprintf(log, "mkcard: partition type 0x%02X is not one the player mounts; it accepts 0x01, "
                      "0x04, 0x06, 0x0B, 0x5C and 0x5E\n", type);
    return 1;
  }

  if (!image.create(log, size)) return 1;
  const uint64_t offset = o.partition ? uint64_t{kPartitionStart} * kSector : 0;
  if (o.partition) {
    char script[96];
    // sfdisk reads the type as hexadecimal without a prefix, and with no size given the partition
    // runs to the end of the image.
    std::snprintf(script, sizeof script, "label: dos\nstart=%u, type=%x\n", kPartitionStart, type);
    if (failed(log, "sfdisk", run({"sfdisk", "--quiet", "--no-reread", "--no-tell-kernel", image.path()}, script)))
      return 1;
  }
  std::vector<std::string> mkfs = {"mkfs.fat", "-F", std::to_string(bits), "-n", o.label};
  if (o.partition) {
    mkfs.insert(mkfs.end(), {"--offset", std::to_string(kPartitionStart), "-h", std::to_string(kPartitionStart)});
  }
  mkfs.push_back(image.path());
  // mkfs.fat counts this size in blocks of 1,024 bytes, while --offset and -h are in sectors. A
  // card of 64 MiB gives 65,536 - 1,024 = 64,512 blocks, which ends the volume where the partition
  // ends.
  if (o.partition) mkfs.push_back(std::to_string((size - offset) / 1024));
  if (failed(log, "mkfs.fat", run(mkfs)) || !filesFit(log, image.path(), items)) return 1;

  // Copied one by one into an empty volume, each file takes the clusters
  // right after the one before: consecutive sectors, as the RAW player needs.
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  // mtools takes the volume's place in bytes after "@@": 2,048 sectors are 1,048,576.
  const std::string target = image.path() + (o.partition ? "@@" + std::to_string(offset) : "");
  for (const Item& it : items) {
    if (failed(log, "mcopy", run({"mcopy", "-i", target, "-D", "o", it.staged, "::" + it.name}))) return 1;
  }
  // Until here the returns on error leave without a commit. The check below needs the image under
  // its final name, so a poor verdict gives 2 and the card stays.
  if (!image.commit(log)) return 1;

  char layout[64];
  if (o.partition) std::snprintf(layout, sizeof layout, ", partition 1 of type 0x%02X", type);
  else std::snprintf(layout, sizeof layout, ", no partition table");
  std::fprintf(log, "mkcard: %s: %llu MiB, FAT%u%s%s\n", o.image.c_str(),
               static_cast<unsigned long long>(size / kMiB), bits, layout,
               size > kSdscMax ? "; an SDHC card (lpc-sim --card-type sdhc)" : "");
  const CardReport report = checkCard(o.image);
  return printReport(o.image, report, log) == 0 ? 0 : 2;
}

}  // namespace mkcard
