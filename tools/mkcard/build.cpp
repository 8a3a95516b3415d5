#include "tools/mkcard/build.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tools/common/modheap.h"
#include "tools/common/rawcoding.h"
#include "tools/mkcard/check.h"
#include "tools/mkcard/names.h"
#include "tools/mkcard/run.h"

namespace mkcard {
namespace {

namespace fs = std::filesystem;
constexpr uint32_t kSector = 512;
constexpr uint32_t kRate = 44100;
// The player never converts the sector it fetches last, and stops as the one
// before begins: two silent sectors let the whole sound be heard.
constexpr uint32_t kTailSectors = 2;

struct Item {
  std::string source;
  std::string name;   // on the card
  Kind kind;
  std::string staged; // the bytes to copy: the source or a converted file
};

bool readBytes(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<uint16_t> samplesOf(const std::vector<uint8_t>& b) {
  std::vector<uint16_t> s(b.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8));
  return s;
}

// Puts `count` silent samples ahead of the data.
void prepend(std::vector<uint8_t>& bytes, size_t count, tools::Coding coding) {
  const uint16_t s = tools::silence(coding);
  std::vector<uint8_t> lead;
  for (size_t i = 0; i < count; ++i) {
    lead.push_back(static_cast<uint8_t>(s));
    lead.push_back(static_cast<uint8_t>(s >> 8));
  }
  bytes.insert(bytes.begin(), lead.begin(), lead.end());
}

void say(std::FILE* log, const Item& it, const std::string& what) {
  std::fprintf(log, "mkcard: %s: %s\n", it.source.c_str(), what.c_str());
}

// Moves the samples the coding test reads off values it would misread.
void fixCoding(std::FILE* log, const Item& it, std::vector<uint8_t>& bytes, tools::Coding coding) {
  const size_t lead = tools::leadInFor(samplesOf(bytes), coding);
  if (lead == 0) return;
  prepend(bytes, lead, coding);
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.1f ms", 1000.0 * static_cast<double>(lead) / kRate);
  say(log, it, "put " + std::to_string(lead) + " samples (" + ms + ") of silence ahead, so that the "
               "player takes it as " + tools::codingName(coding) + ": a first sample of a sector near "
               "0x8000 would make it pick the other coding");
}

// Converts other audio to the player's RAW with sox.
bool convert(std::FILE* log, Item& it, const fs::path& work) {
  const std::string out = (work / (it.name + ".sox")).string();
  RunResult r = run({"sox", "-V1", it.source, "-t", "raw", "-r", "44100", "-b", "16", "-c", "1",
                     "-e", "signed-integer", "-L", out});
  if (r.status != 0) {
    say(log, it, "sox could not convert it:\n" + r.output);
    return false;
  }
  std::vector<uint8_t> bytes;
  readBytes(out, bytes);
  fixCoding(log, it, bytes, tools::Coding::Signed);
  const size_t whole = (bytes.size() + kSector - 1) / kSector * kSector;
  bytes.resize(whole + kTailSectors * kSector, 0);
  it.staged = (work / it.name).string();
  say(log, it, "converted with sox to " + it.name + " (16-bit signed mono, 44,100 Hz, " +
                   std::to_string(bytes.size() / 2) + " samples)");
  return writeBytes(it.staged, bytes);
}

bool prepareRaw(std::FILE* log, Item& it, const fs::path& work) {
  std::vector<uint8_t> bytes;
  if (!readBytes(it.source, bytes)) return false;
  const tools::Coding coding = tools::guessCoding(samplesOf(bytes));
  const size_t before = bytes.size();
  fixCoding(log, it, bytes, coding);
  if (bytes.size() % kSector != 0)
    say(log, it, "its last " + std::to_string(bytes.size() % kSector) +
                     " bytes are a partial sector, which the player never plays");
  if (bytes.size() < 3 * kSector) say(log, it, "under 3 sectors: the player plays only a moment of it");
  if (bytes.size() == before) return true;
  it.staged = (work / it.name).string();
  return writeBytes(it.staged, bytes);
}

void checkModule(std::FILE* log, const Item& it) {
  std::vector<uint8_t> bytes;
  readBytes(it.source, bytes);
  const tools::HeapPlan plan = tools::planModHeap(bytes.data(), bytes.size());
  if (!plan.fits)
    say(log, it, "will not fit the player's heap: its blocks need " +
                     std::to_string(plan.total - tools::kHeapBytes) + " bytes more than the " +
                     std::to_string(tools::kHeapBytes) + " there are (samples " +
                     std::to_string(plan.sampleBytes) + " bytes, room " + std::to_string(plan.sampleRoom) +
                     "); samples without a block stay silent. modcheck shows the plan");
}

// Expands folders (their files in name order) and settles the card names.
bool collect(std::FILE* log, const std::vector<std::string>& inputs, std::vector<Item>& items) {
  std::set<std::string> taken;
  bool ok = true;
  for (const std::string& arg : inputs) {
    std::string src = arg, given;
    const size_t eq = arg.rfind('=');
    if (eq != std::string::npos && eq > 0 && arg.find('/', eq) == std::string::npos) {
      src = arg.substr(0, eq);
      given = arg.substr(eq + 1);
    }
    std::vector<std::string> files;
    std::error_code ec;
    if (fs::is_directory(src, ec)) {
      for (const fs::directory_entry& e : fs::directory_iterator(src, ec))
        if (e.is_regular_file()) files.push_back(e.path().string());
      std::sort(files.begin(), files.end());
      if (!given.empty()) {
        std::fprintf(log, "mkcard: %s: a folder takes no card name\n", arg.c_str());
        ok = false;
      }
    } else if (fs::is_regular_file(src, ec)) {
      files.push_back(src);
    } else {
      std::fprintf(log, "mkcard: %s: no such file or folder\n", src.c_str());
      ok = false;
      continue;
    }
    for (const std::string& f : files) {
      Item it{f, "", kindOf(f), f};
      if (!given.empty()) {
        std::string upper = given;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!isShortName(upper)) {
          std::fprintf(log, "mkcard: %s: '%s' is not an 8.3 name (up to 8 letters, digits or "
                            "!#$%%&'()-@^_`{}~, a dot, up to 3 more)\n", f.c_str(), given.c_str());
          ok = false;
          continue;
        }
        it.name = upper;
        const Kind k = kindOf(upper);
        if (it.kind == Kind::Audio && k != Kind::Raw) {
          say(log, it, "audio is stored as RAW; give the card name an extension RAW");
          ok = false;
          continue;
        }
        if (it.kind != Kind::Audio) it.kind = k == Kind::Other ? Kind::Other : it.kind;
      } else {
        it.name = shortNameFor(f, it.kind);
        const std::string base = baseNameOf(f);
        std::string plain = base;
        if (it.kind == Kind::Audio) plain = base.substr(0, base.size() - extensionOf(base).size()) + "RAW";
        std::string upperBase = plain;
        for (char& c : upperBase) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!isShortName(upperBase))
          say(log, it, "not an 8.3 name; stored as " + it.name + " (name it with FILE=NAME.EXT)");
        else if (upperBase != plain && it.kind != Kind::Audio && it.kind != Kind::Other)
          say(log, it, "stored as " + it.name + ": the player matches MOD and RAW in upper case only");
      }
      if (!taken.insert(it.name).second) {
        say(log, it, "a second file named " + it.name + " (name it with FILE=NAME.EXT)");
        ok = false;
        continue;
      }
      if (it.kind == Kind::Other) say(log, it, "copied as " + it.name + "; the player skips it (it plays MOD and RAW only)");
      items.push_back(it);
    }
  }
  return ok;
}

uint64_t chooseSize(const std::vector<Item>& items) {
  uint64_t content = 0;
  std::error_code ec;
  for (const Item& it : items) content += fs::file_size(it.staged, ec) + 64 * 1024;
  uint64_t size = 32 * kMiB;
  while (size < content + content / 8 + 4 * kMiB) size *= 2;
  return size;
}

bool failed(std::FILE* log, const char* tool, const RunResult& r) {
  if (r.status == 0) return false;
  std::fprintf(log, "mkcard: %s failed:\n%s", tool, r.output.c_str());
  return true;
}

bool accepted(unsigned t) { return t == 0x01 || t == 0x04 || t == 0x06 || t == 0x0B || t == 0x5C || t == 0x5E; }

}  // namespace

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
  return static_cast<uint64_t>(v * scale) / kSector * kSector;
}

int buildCard(const BuildOptions& o, std::FILE* log) {
  std::vector<Item> items;
  if (!collect(log, o.inputs, items)) return 1;
  std::error_code ec;
  const fs::path work = fs::temp_directory_path() / ("mkcard-" + std::to_string(::getpid()));
  fs::create_directories(work, ec);
  struct Cleanup {
    fs::path p;
    ~Cleanup() { std::error_code e; fs::remove_all(p, e); }
  } cleanup{work};

  bool ok = true;
  for (Item& it : items) {
    if (it.kind == Kind::Audio) ok = convert(log, it, work) && ok;
    else if (it.kind == Kind::Raw) ok = prepareRaw(log, it, work) && ok;
    else if (it.kind == Kind::Module) checkModule(log, it);
  }
  if (!ok) return 1;

  const uint64_t size = o.size ? o.size : chooseSize(items);
  const unsigned bits = o.fatBits ? o.fatBits : size >= kFat32From ? 32 : 16;
  if (size > kSdhcMax) {
    std::fprintf(log, "mkcard: %llu bytes is more than an SDHC card holds (32 GiB)\n",
                 static_cast<unsigned long long>(size));
    return 1;
  }
  if (bits == 16 && size > kSdscMax) {
    std::fprintf(log, "mkcard: FAT16 goes up to 2 GiB; use --fat 32 for a card this large\n");
    return 1;
  }
  unsigned type = o.partitionType;
  if (type == 0) type = bits == 32 ? 0x0B : size < 32 * kMiB ? 0x04 : 0x06;
  if (o.partition && !accepted(type)) {
    std::fprintf(log, "mkcard: partition type 0x%02X is not one the player mounts; it accepts 0x01, "
                      "0x04, 0x06, 0x0B, 0x5C and 0x5E\n", type);
    return 1;
  }

  const int fd = ::open(o.image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    std::fprintf(log, "mkcard: %s: %s\n", o.image.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return 1;
  }
  ::close(fd);

  const uint64_t offset = o.partition ? uint64_t{kPartitionStart} * kSector : 0;
  if (o.partition) {
    char script[96];
    std::snprintf(script, sizeof script, "label: dos\nstart=%u, type=%x\n", kPartitionStart, type);
    if (failed(log, "sfdisk", run({"sfdisk", "--quiet", "--no-reread", "--no-tell-kernel", o.image}, script)))
      return 1;
  }
  std::vector<std::string> mkfs = {"mkfs.fat", "-F", std::to_string(bits), "-n", o.label};
  if (o.partition) {
    mkfs.insert(mkfs.end(), {"--offset", std::to_string(kPartitionStart), "-h", std::to_string(kPartitionStart)});
  }
  mkfs.push_back(o.image);
  if (o.partition) mkfs.push_back(std::to_string((size - offset) / 1024));
  if (failed(log, "mkfs.fat", run(mkfs))) return 1;

  // Copied one by one into an empty volume, each file takes the clusters
  // right after the one before: consecutive sectors, as the RAW player needs.
  setenv("MTOOLS_SKIP_CHECK", "1", 1);
  const std::string target = o.image + (o.partition ? "@@" + std::to_string(offset) : "");
  for (const Item& it : items) {
    if (failed(log, "mcopy", run({"mcopy", "-i", target, "-D", "o", it.staged, "::" + it.name}))) return 1;
  }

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
