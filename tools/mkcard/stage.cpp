#include "tools/mkcard/stage.h"

#include <memory>
#include <vector>

#include "tools/common/modheap.h"
#include "tools/common/modkind.h"
#include "tools/common/rawcoding.h"
#include "tools/mkcard/run.h"

namespace mkcard {
namespace {

namespace fs = std::filesystem;
constexpr uint32_t kSector = 512;
constexpr uint32_t kRate = 44100;
// The player never converts the sector it fetches last, and stops as the one
// before begins: two silent sectors let the whole sound be heard.
constexpr uint32_t kTailSectors = 2;
constexpr size_t kChunk = 1024 * 1024;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File openFile(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode), std::fclose); }

bool fitsAFile(std::FILE* log, const Item& it, uint64_t bytes) {
  if (bytes <= kFatFileMax) return true;
  say(log, it, std::to_string(bytes) + " bytes on the card, more than a FAT file holds (4 GiB - 1 = " +
                   std::to_string(kFatFileMax) + " bytes)");
  return false;
}

// The first `limit` bytes of a file.
std::vector<uint8_t> head(const std::string& path, size_t limit) {
  std::vector<uint8_t> bytes(limit);
  File in = openFile(path, "rb");
  bytes.resize(in ? std::fread(bytes.data(), 1, limit, in.get()) : 0);
  return bytes;
}

std::vector<uint16_t> samplesOf(const std::vector<uint8_t>& b) {
  std::vector<uint16_t> s(b.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8));
  return s;
}

// Writes `lead` silent samples, the whole of `from`, then zeros up to `total` bytes.
bool writeStaged(const std::string& to, size_t lead, tools::Coding coding, const std::string& from, uint64_t total) {
  File in = openFile(from, "rb"), out = openFile(to, "wb");
  if (!in || !out) return false;
  std::vector<uint8_t> buf(kChunk, 0);
  const uint16_t s = tools::silence(coding);
  for (size_t i = 0; i < lead; ++i) {
    buf[2 * i] = static_cast<uint8_t>(s);
    buf[2 * i + 1] = static_cast<uint8_t>(s >> 8);
  }
  uint64_t written = std::fwrite(buf.data(), 1, 2 * lead, out.get());
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), in.get())) > 0;) written += std::fwrite(buf.data(), 1, n, out.get());
  std::fill(buf.begin(), buf.end(), 0);
  while (written < total) written += std::fwrite(buf.data(), 1, std::min<uint64_t>(buf.size(), total - written), out.get());
  return std::fflush(out.get()) == 0 && !std::ferror(in.get()) && written == total;
}

// Silent samples that move the ones the coding test reads off values it
// would misread; says so when there are any.
size_t leadIn(std::FILE* log, const Item& it, const std::vector<uint16_t>& first, tools::Coding coding) {
  const size_t lead = tools::leadInFor(first, coding);
  if (lead == 0) return 0;
  char ms[32];
  std::snprintf(ms, sizeof ms, "%.1f ms", 1000.0 * static_cast<double>(lead) / kRate);
  say(log, it, "put " + std::to_string(lead) + " samples (" + ms + ") of silence ahead, so that the "
               "player takes it as " + tools::codingName(coding) + ": a first sample of a sector near "
               "0x8000 would make it pick the other coding");
  return lead;
}

// Converts other audio to the player's RAW with sox, which streams it to a
// file of its own; no more than a FAT file holds is asked of it.
bool convert(std::FILE* log, Item& it, const fs::path& work) {
  const std::string out = (work / (it.name + ".sox")).string();
  RunResult r = run({"sox", "-V1", it.source, "-t", "raw", "-r", "44100", "-b", "16", "-c", "1",
                     "-e", "signed-integer", "-L", out, "trim", "0", std::to_string(kFatFileMax / 2 + 1) + "s"});
  if (r.status != 0) {
    say(log, it, "sox could not convert it:\n" + r.output);
    return false;
  }
  std::error_code ec;
  const uint64_t converted = fs::file_size(out, ec);
  const size_t lead = leadIn(log, it, samplesOf(head(out, kCodingProbeBytes)), tools::Coding::Signed);
  const uint64_t whole = (converted + 2 * lead + kSector - 1) / kSector * kSector;
  it.bytes = whole + kTailSectors * kSector;
  if (!fitsAFile(log, it, it.bytes)) return false;
  say(log, it, "converted with sox to " + it.name + " (16-bit signed mono, 44,100 Hz, " +
                   std::to_string(it.bytes / 2) + " samples)");
  if (lead == 0) {
    it.staged = out;
    fs::resize_file(out, it.bytes, ec);
    return !ec;
  }
  it.staged = (work / it.name).string();
  const bool ok = writeStaged(it.staged, lead, tools::Coding::Signed, out, it.bytes);
  fs::remove(out, ec);
  return ok;
}

// Whether the player would play the file as sound under a RAW name: not a
// file of a known format, and not a file whose own extension only starts so.
bool soundAsRaw(std::FILE* log, const Item& it) {
  const std::vector<uint8_t> first = head(it.source, kCodingProbeBytes);
  const std::string known = tools::knownFormat(first.data(), first.size());
  if (!known.empty()) {
    say(log, it, known + ", not sound without a header: on the card as " + it.name +
                     " the player would play its bytes as noise. Give it its own extension and mkcard "
                     "converts what sox reads, or another card name (FILE=NAME.EXT) to copy it unplayed");
    return false;
  }
  if (it.named || upperCase(extensionOf(it.source)) == "RAW") return true;
  say(log, it, "stored as " + it.name + " (its extension cut to 3 letters), the player would play its "
               "bytes as sound, noise at full scale. Name it on the card: " + baseNameOf(it.source) + "=" +
               it.name.substr(0, it.name.size() - 3) + "DAT copies it for the player to skip; =" + it.name +
               " if it is 16-bit mono sound at 44,100 Hz");
  return false;
}

bool prepareRaw(std::FILE* log, Item& it, const fs::path& work) {
  if (!soundAsRaw(log, it)) return false;
  const std::vector<uint16_t> first = samplesOf(head(it.source, kCodingProbeBytes));
  const tools::Coding coding = tools::guessCoding(first);
  const size_t lead = leadIn(log, it, first, coding);
  const uint64_t source = it.bytes;
  it.bytes += 2 * lead;
  if (!fitsAFile(log, it, it.bytes)) return false;
  if (it.bytes % kSector != 0)
    say(log, it, "its last " + std::to_string(it.bytes % kSector) +
                     " bytes are a partial sector, which the player never plays");
  if (it.bytes < 3 * kSector) say(log, it, "under 3 sectors: the player plays only a moment of it");
  if (lead == 0) return true;
  it.staged = (work / it.name).string();
  return writeStaged(it.staged, lead, coding, it.source, source + 2 * lead);
}

// What the player makes of a file under a MOD name, by the classification
// modcheck uses; false for one it would play as noise.
bool judgeModule(std::FILE* log, const Item& it) {
  const std::vector<uint8_t> bytes = head(it.source, kModuleProbeBytes);
  const tools::ModClass kind = tools::classifyModule(bytes.data(), bytes.size(), it.bytes);
  if (kind.kind == tools::ModKind::NotModule) {
    say(log, it, "not a module the player reads: " + kind.what + "; on the card as " + it.name +
                     " the player would read it as one all the same and play noise or nothing. Give it "
                     "its own extension (audio is converted), or another card name (FILE=NAME.EXT) to "
                     "copy it unplayed; modcheck tells more");
    return false;
  }
  if (kind.kind == tools::ModKind::OtherChannels) {
    say(log, it, "a module for " + kind.what + ": the player plays it as four channels, so it will sound wrong");
    return true;
  }
  const tools::HeapPlan plan = tools::planModHeap(bytes.data(), bytes.size());
  const size_t n = tools::unplacedSamples(plan).size();
  if (plan.streams)
    say(log, it, "plays; " + std::to_string(n) + (n == 1 ? " sample streams" : " samples stream") +
                     " from the card (samples " + std::to_string(plan.sampleBytes) +
                     " bytes, heap room " + std::to_string(plan.sampleRoom) +
                     "), so keep its file contiguous for full speed. modcheck shows the plan");
  return true;
}

}  // namespace

void say(std::FILE* log, const Item& it, const std::string& what) {
  std::fprintf(log, "mkcard: %s: %s\n", it.source.c_str(), what.c_str());
}

bool stage(std::FILE* log, Item& it, const fs::path& work) {
  std::error_code ec;
  it.staged = it.source;
  it.bytes = fs::file_size(it.source, ec);
  if (ec) {
    say(log, it, ec.message());
    return false;
  }
  // Converted audio has a size of its own; the rest is refused before it is read.
  if (it.kind == Kind::Audio) return convert(log, it, work);
  if (!fitsAFile(log, it, it.bytes)) return false;
  if (it.kind == Kind::Raw) return prepareRaw(log, it, work);
  if (it.kind == Kind::Module) return judgeModule(log, it);
  return true;
}

}  // namespace mkcard
