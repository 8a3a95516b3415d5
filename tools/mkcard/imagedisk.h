// The card behind the firmware's FAT layer when a host tool reads it: an
// image file or a block device, seen from a chosen sector on. imagedisk.cpp
// defines the disk's polled reads (firmware/storage/disk.h) over it.
#pragma once

#include <cstdint>
#include <string>

namespace mkcard {

// Opens `path` read-only; false with `error` set when it cannot be read.
bool openDisk(const std::string& path, std::string& error);
void closeDisk();
// Card sectors from sector 0 of the file or device.
uint32_t diskSectors();
// Makes `base` the card's sector 0 for the FAT layer (0: the whole card).
void setDiskBase(uint32_t base);
// Reads one sector counted from the true start; false past the end.
bool readRawSector(uint32_t sector, uint8_t* buffer);

}  // namespace mkcard
