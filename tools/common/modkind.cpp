#include "tools/common/modkind.h"

#include <cstdio>
#include <cstring>

#include "firmware/mod/modformat.h"

namespace tools {
namespace {

// A 15-sample module keeps its song length and orders here and its patterns at 600.
constexpr uint32_t kOldSamples = 15;
constexpr uint32_t kOldSongLengthAt = 470;
constexpr uint32_t kOldOrderTableAt = 472;
constexpr uint32_t kOldHeaderBytes = 600;
constexpr uint8_t kMaxVolume = 64;
// Enough of the start to tell text from binary; every module has zeros in it.
constexpr size_t kTextProbe = 4096;

bool at(const uint8_t* head, size_t have, size_t offset, const char* magic) {
  const size_t n = std::strlen(magic);
  return offset + n <= have && std::memcmp(head + offset, magic, n) == 0;
}

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

bool looksText(const uint8_t* head, size_t have) {
  const size_t n = have < kTextProbe ? have : kTextProbe;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = head[i];
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    if (c == 0x7F) return false;
  }
  return n != 0;
}

// Whether, without a tag to go by, the header reads as `samples` sample headers
// and a song length of 1..128 whose patterns (from `patternsAt`) and samples
// make up the file's size exactly (trackers pad an odd file by a byte).
bool layoutAddsUp(const uint8_t* head, uint32_t samples, uint32_t songLengthAt, uint32_t ordersAt,
                  uint32_t patternsAt, uint64_t fileSize) {
  const uint32_t song = head[songLengthAt];
  if (song == 0 || song > fw::kModMaxOrders) return false;
  uint64_t sampleBytes = 0;
  for (uint32_t i = 0; i < samples; ++i) {
    // The old 15-sample layout puts its headers where the first 15 of 31 lie.
    const fw::SampleHeader h = fw::modSampleHeader(head, i);
    if (h.iVolume > kMaxVolume) return false;
    sampleBytes += h.iLength;
  }
  // Trackers count the patterns of the song's entries or of the whole table.
  uint32_t inSong = 0, inTable = 0;
  for (uint32_t o = 0; o < fw::kModMaxOrders; ++o) {
    const uint32_t p = head[ordersAt + o] + 1u;
    if (o < song && p > inSong) inSong = p;
    if (p > inTable) inTable = p;
  }
  for (const uint32_t patterns : {inSong, inTable}) {
    const uint64_t whole = patternsAt + uint64_t{patterns} * fw::kModPatternBytes + sampleBytes;
    if (fileSize == whole || fileSize == whole + 1) return true;
  }
  return false;
}

// The channel count a tag names, 0 when it names none.
unsigned tagChannels(const uint8_t* t) {
  const auto is = [t](const char* s) { return std::memcmp(t, s, 4) == 0; };
  if (is("M.K.") || is("M!K!") || is("FLT4") || is("4CHN")) return 4;
  if (is("FLT8") || is("CD81") || is("OKTA") || is("OCTA")) return 8;
  if (digit(t[0]) && t[1] == 'C' && t[2] == 'H' && t[3] == 'N') return t[0] - '0';
  if (digit(t[0]) && digit(t[1]) && t[2] == 'C' && (t[3] == 'H' || t[3] == 'N'))
    return (t[0] - '0') * 10u + (t[1] - '0');
  if (t[0] == 'T' && t[1] == 'D' && t[2] == 'Z' && digit(t[3])) return t[3] - '0';
  return 0;
}

std::string tagText(const uint8_t* t) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    if (t[i] >= 0x20 && t[i] < 0x7F) {
      s += static_cast<char>(t[i]);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", t[i]);
      s += b;
    }
  }
  return s;
}

ModClass notModule(std::string what) { return {ModKind::NotModule, 0, std::move(what)}; }

}  // namespace

std::string knownFormat(const uint8_t* head, size_t have) {
  if (at(head, have, 0, "RIFF")) return at(head, have, 8, "WAVE") ? "a WAV file (RIFF/WAVE)" : "a RIFF file";
  if (at(head, have, 0, "Extended Module:")) return "an XM module";
  if (at(head, have, 44, "SCRM")) return "an S3M module";
  if (at(head, have, 0, "IMPM")) return "an IT module";
  if (at(head, have, 0, "fLaC")) return "a FLAC file";
  if (at(head, have, 0, "OggS")) return "an Ogg file";
  if (at(head, have, 0, "ID3")) return "an MP3 file";
  if (looksText(head, have)) return "a text file";
  return "";
}

ModClass classifyModule(const uint8_t* head, size_t have, uint64_t fileSize) {
  if (fileSize == 0) return notModule("an empty file");
  if (fileSize > kModuleFileMax) return notModule("larger than any module (over 16 MiB)");
  if (std::string known = knownFormat(head, have); !known.empty()) return notModule(std::move(known));
  if (have < fw::kModHeaderBytes || fileSize < fw::kModHeaderBytes)
    return notModule("shorter than the 1084-byte module header");
  const uint8_t* tag = head + fw::kModTypeAt;
  const unsigned channels = tagChannels(tag);
  if (channels == 4) return {ModKind::FourChannel, 4, "tag " + tagText(tag)};
  if (channels != 0)
    return {ModKind::OtherChannels, channels,
            std::to_string(channels) + " channels (tag " + tagText(tag) + ")"};
  if (layoutAddsUp(head, fw::kModNumSamples, fw::kModSongLengthAt, fw::kModOrderTableAt,
                   fw::kModHeaderBytes, fileSize))
    return {ModKind::FourChannel, 4, "unknown tag " + tagText(tag) + ", but a 31-sample layout that adds up", true};
  if (layoutAddsUp(head, kOldSamples, kOldSongLengthAt, kOldOrderTableAt, kOldHeaderBytes, fileSize))
    return notModule("an old 15-sample module (the player reads only 31-sample ones)");
  return notModule("no module tag at byte 1080 (" + tagText(tag) + ") and a layout that does not add up");
}

}  // namespace tools
