// What in a mounted volume's tables sends the player to the wrong sectors:
// a boot sector it takes at its word where a formatter would not have written
// that, a root chain it cannot walk, and root entries that are no file's.
#pragma once

#include <string>
#include <vector>

#include "firmware/storage/efs.h"

namespace mkcard {

// One line per fault of the volume fw::efs holds, saying what the player does.
std::vector<std::string> volumeFaults();

// Empty for an entry that can be a file's or a folder's; else why it cannot
// (the player lists it all the same).
std::string garbageIn(const fw::DirEntry& entry, const fw::Volume& volume);

}  // namespace mkcard
