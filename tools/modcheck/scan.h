// What modcheck reads out of a module: its layout, the effects its song uses,
// the notes in channels the DAC never receives, and the places where this
// player sounds different from the common trackers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/common/modheap.h"

namespace modcheck {

struct Use {
  uint32_t cells = 0;       // cells that carry it
  std::string first;        // where it first comes: "order 2 (pattern 1) row 5 channel 0"
};

struct Facts {
  std::string title, type;
  uint32_t songLength = 0, patterns = 0, patternsStored = 0;
  tools::HeapPlan plan;
  std::map<std::string, Use> effects;       // "1", "A", "E9", ... as trackers write them
  std::map<std::string, Use> differences;   // a line of the differences table, by key
  uint32_t sideNotes = 0;                   // notes in channels 1 and 2
  std::string firstSideNote;
  bool missingPatterns = false;             // the song names patterns the file does not hold
};

// Reads a module file image (of at least the 1,084-byte header).
Facts scan(const std::vector<uint8_t>& file);

// The tracker name of an effect key, and whether this player plays it.
std::string effectName(const std::string& key);
bool effectPlayed(const std::string& key);
// The explanation of a difference key.
std::string differenceText(const std::string& key);

}  // namespace modcheck
