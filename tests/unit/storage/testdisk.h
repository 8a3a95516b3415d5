// A card for the FAT layer's tests: sectors come from an image file, and
// reads can be made to fail from some sector or some read on.
#pragma once

#include <cstdint>
#include <string>

namespace testdisk {

// Serves `path` as the card; its size in sectors is the card's size.
void open(const std::string& path);
void close();
uint32_t sectors();
// Reads of sectors at or above `sector` fail (0xFFFFFFFF: none do).
void failFrom(uint32_t sector);
// The read after `reads` more successful ones fails, and every one after it.
void failAfter(uint64_t reads);
uint64_t reads();

}  // namespace testdisk
