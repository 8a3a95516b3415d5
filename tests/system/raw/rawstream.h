// What the RAW player should send for a file on a card image, and a matcher
// that follows the DAC capture through one file's playback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rawstream {

inline constexpr uint32_t kSector = 512;
inline constexpr size_t kHalf = kSector / 2;  // frames per ring half
inline constexpr size_t kRing = 2 * kHalf;

using Half = std::vector<int16_t>;

// One "Playing file" entry of the console with its "LBA: %d Size: %d" line.
struct Played {
  std::string name;
  uint32_t lba = 0;
  uint32_t size = 0;
  std::string transcript;  // from "Playing file" up to the next one
};
std::vector<Played> playedFiles(const std::string& console);

// The card's sectors [lba, lba + count) as read from the image.
std::string cardSectors(const std::string& image, uint32_t lba, uint32_t count);

// True when the coding test takes a sector starting with s0 as unsigned.
bool codedUnsigned(uint16_t s0);

// The ring halves sector by sector: sector 0 flipped by flip0 (0 or 0x8000),
// every later one by flipRest. `bytes` holds whole sectors.
std::vector<Half> halves(const std::string& bytes, uint16_t flip0, uint16_t flipRest);

// How one playback showed up in the capture.
struct Heard {
  bool found = false;
  size_t start = 0;        // first frame of the first primed sector
  unsigned primed = 0;     // whole passes over the two primed sectors
  size_t streamed = 0;     // whole halves after them (file sectors 2, 3, ...)
  size_t partial = 0;      // frames of the next expected half heard before the stop
  size_t end = 0;          // first frame after the playback
};

// Frames of its first sector that identify the playback of a file under
// three sectors, which stops while that sector plays.
inline constexpr size_t kShortHeard = 16;

// Follows a playback from frame `from` on: primed pairs, then h[2], h[3], ...
// (for files of fewer than three sectors, the primed pair until the stop).
Heard follow(const std::vector<int16_t>& capture, size_t from, const std::vector<Half>& h,
             uint32_t sectors);

// Whole halves a complete playback of n sectors streams after the primed
// pair: file sectors 2 .. m-1, where m is the sector only begun at the stop.
size_t streamedHalves(uint32_t sectors);

// The first frame at or after `from` that is not 0, or capture.size().
size_t nextSound(const std::vector<int16_t>& capture, size_t from);

}  // namespace rawstream
