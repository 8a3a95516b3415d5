// Getting each input ready to copy, a chunk at a time whatever its size: RAW
// files in a coding the player reads right, other audio converted by sox,
// modules checked against the player's heap.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/mkcard/names.h"

namespace mkcard {

// The most bytes a FAT directory entry's size can say.
inline constexpr uint64_t kFatFileMax = 0xFFFFFFFFu;
// Enough of a RAW file to tell its coding; enough of a module for its samples.
inline constexpr uint32_t kCodingProbeBytes = 256 * 1024;
inline constexpr uint32_t kModuleProbeBytes = 1024 * 1024;

struct Item {
  std::string source;
  std::string name;    // on the card
  Kind kind;           // what the player makes of `name` (Audio: converted to RAW)
  bool named = false;  // the user gave `name` (FILE=NAME.EXT)
  std::vector<std::string> notes;  // said before it is staged, in the inputs' order
  std::string staged;  // the bytes to copy: the source or a file made in the work folder
  uint64_t bytes = 0;  // the size of `staged`
};

// One line about an input on `log`.
void say(std::FILE* log, const Item& item, const std::string& what);

// Makes `item.staged` and `item.bytes`; false with the reason on `log` when
// the input cannot go on a card, or would play as noise under its card name.
bool stage(std::FILE* log, Item& item, const std::filesystem::path& work);

}  // namespace mkcard
