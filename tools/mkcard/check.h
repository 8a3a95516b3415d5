// What the player would do with an existing card: its volume, and a verdict
// for every root entry the player's own directory walk delivers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mkcard {

// The settings file the player reads at each mount, in the card's root.
inline constexpr char kSettingsFile[] = "PLAYER.CFG";

enum class Verdict {
  Play, Skip, NotContiguous, WrongCoding, Unplayable, SizePastClusters, Garbage,
  NotModule, OtherChannels, NeverEnds, Truncated, SameName, Settings
};

// The word the listing shows for a verdict.
const char* verdictName(Verdict v);

struct EntryReport {
  std::string name;    // the 11 name bytes as the player prints them
  std::string shown;   // NAME.EXT for a played entry, else the trimmed name
  uint32_t size = 0;
  Verdict verdict = Verdict::Skip;
  std::vector<std::string> notes;
};

struct CardReport {
  bool readable = false;
  bool mounts = false;            // the player's mount succeeds as the card is
  int mountCode = 0;              // what the player prints when it does not
  bool listed = false;            // entries below come from some volume
  uint32_t volumeStart = 0;       // card sector of the listed volume
  unsigned fatBits = 0;
  std::vector<std::string> warnings;  // with the fix to apply
  std::vector<EntryReport> entries;
};

// Reads the card image or device at `path` as the player would.
CardReport checkCard(const std::string& path);
// Prints the report; returns 0 when everything plays as it is, 1 otherwise.
int printReport(const std::string& path, const CardReport& report, std::FILE* out);

}  // namespace mkcard
