// What the FAT tests do over and over: mount the image, list the root, read
// a file whole, check every sector address against the image's own bytes.
#pragma once

#include <string>
#include <vector>

#include "firmware/storage/efs.h"
#include "firmware/storage/fat.h"
#include "tests/unit/storage/image.h"

namespace testimage {

// Serves the image as the card and mounts it.
fw::fat::Result mount(const Image& image, fw::Volume* volume);
// Every entry ls_getNext delivers, as mdir would show it.
std::vector<Listed> list(fw::Volume* volume);
// The file read through file_read in `chunk`-byte steps; empty if it does not open.
Bytes readAll(fw::Volume* volume, const std::string& name, uint32_t chunk = 700);
// For each 512-byte step of the file, the image's bytes at file_getAddress
// must be the file's own bytes there. Returns the number of mismatches.
int addressMismatches(const Image& image, fw::Volume* volume, const std::string& name,
                      const Bytes& content);

}  // namespace testimage
