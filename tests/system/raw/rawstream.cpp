/*
 * Turns a player's console output, card image and captured samples into values that tests can
 * compare. The console yields each playback's LBA and size, which locate its sectors in the image;
 * those sectors are converted to the samples expected at the output, and follow() then matches
 * them against the capture. The functions share no state, so the caller passes the end of one
 * playback as the start of the next search.
 */
#include "tests/system/raw/rawstream.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace rawstream {
namespace {

bool equalAt(const std::vector<int16_t>& cap, size_t at, const Half& h) {
  return at + h.size() <= cap.size() && std::equal(h.begin(), h.end(), cap.begin() + at);
}

size_t commonPrefix(const std::vector<int16_t>& cap, size_t at, const Half& h) {
  size_t n = 0;
  while (n < h.size() && at + n < cap.size() && cap[at + n] == h[n]) ++n;
  return n;
}

}  // namespace

std::vector<Played> playedFiles(const std::string& console) {
  static const std::string kPlaying = "Playing file ";
  std::vector<Played> out;
  // Each transcript runs up to the next marker; searching from at + 1 keeps the current marker
  // from matching itself.
  for (size_t at = console.find(kPlaying); at != std::string::npos;) {
    size_t next = console.find(kPlaying, at + 1);
    Played p;
    p.transcript = console.substr(at, next == std::string::npos ? std::string::npos : next - at);
    size_t dots = p.transcript.find("...");
    p.name = p.transcript.substr(kPlaying.size(), dots - kPlaying.size());
    size_t lba = p.transcript.find("LBA: ");
    if (lba != std::string::npos) {
      char* end = nullptr;
      p.lba = static_cast<uint32_t>(std::strtoul(p.transcript.c_str() + lba + 5, &end, 10));
      if (std::string(end).rfind(" Size: ", 0) == 0)
        p.size = static_cast<uint32_t>(std::strtoul(end + 7, nullptr, 10));
    }
    out.push_back(p);
    at = next;
  }
  return out;
}

std::string cardSectors(const std::string& image, uint32_t lba, uint32_t count) {
  std::ifstream in(image, std::ios::binary);
  // The buffer starts zeroed, so sectors past the end of the image read as zeros and the length is
  // still count sectors.
  std::string bytes(size_t{count} * kSector, '\0');
  in.seekg(static_cast<std::streamoff>(lba) * kSector);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// True for 0x6001 to 0x9FFF: 0x9FFF gives 0x3FFE and passes, 0xA000 gives 0x3FFF and fails, and
// 0x6000 wraps to 0xFFFF and fails.
bool codedUnsigned(uint16_t s0) { return static_cast<uint16_t>(s0 - 0x6001) <= 0x3FFE; }

std::vector<Half> halves(const std::string& bytes, uint16_t flip0, uint16_t flipRest) {
  std::vector<Half> out;
  for (size_t s = 0; (s + 1) * kSector <= bytes.size(); ++s) {
    Half h(kHalf);
    for (size_t i = 0; i < kHalf; ++i) {
      const size_t at = s * kSector + 2 * i;
      const uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                               static_cast<uint8_t>(bytes[at + 1]) << 8);
      // A flip of 0x8000 moves unsigned silence, 0x8000, to 0; a flip of 0 leaves the sample as it
      // is.
      h[i] = static_cast<int16_t>(v ^ (s == 0 ? flip0 : flipRest));
    }
    out.push_back(std::move(h));
  }
  return out;
}

Heard follow(const std::vector<int16_t>& cap, size_t from, const std::vector<Half>& h,
             uint32_t sectors) {
  Heard r;
  if (h.size() < 2) return r;
  for (size_t at = from; at + kRing <= cap.size(); ++at) {
    // A file under three sectors stops while its first sector plays.
    const bool begun = sectors < 3 ? commonPrefix(cap, at, h[0]) >= kShortHeard
                                   : equalAt(cap, at, h[0]) && equalAt(cap, at + kHalf, h[1]);
    if (begun) {
      r.found = true;
      r.start = at;
      break;
    }
  }
  if (!r.found) return r;
  size_t p = r.start;
  while (equalAt(cap, p, h[0]) && equalAt(cap, p + kHalf, h[1])) {
    p += kRing;
    ++r.primed;
  }
  if (sectors < 3) {
    // Nothing replaces the primed pair: it stops wherever the output stops.
    r.partial = commonPrefix(cap, p, h[0]);
    if (r.partial == kHalf) r.partial += commonPrefix(cap, p + kHalf, h[1]);
    r.end = p + r.partial;
    return r;
  }
  // h[0] and h[1] were the primed pair, so streaming resumes at h[2]. With 5 sectors, h[2] and
  // h[3] match whole and h[4] is cut short, giving streamed = 2.
  size_t k = 2;
  while (k < h.size() && equalAt(cap, p, h[k])) {
    p += kHalf;
    ++k;
  }
  r.streamed = k - 2;
  if (k < h.size()) r.partial = commonPrefix(cap, p, h[k]);
  r.end = p + r.partial;
  return r;
}

size_t streamedHalves(uint32_t sectors) {
  // Loop cycle j fetches sectors 2j and 2j+1 while 2j < n; the last cycle's
  // second sector is fetched but never converted, its first only begun.
  return sectors < 3 ? 0 : 2 * ((sectors - 1) / 2) - 2;
}

// Returns cap.size() when only zeros remain.
size_t nextSound(const std::vector<int16_t>& cap, size_t from) {
  while (from < cap.size() && cap[from] == 0) ++from;
  return from;
}

}  // namespace rawstream
