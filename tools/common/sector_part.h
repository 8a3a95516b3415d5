// The disk's part-sector reads for host programs that stand in for the SD
// driver with a whole-sector fw::diskRead of their own (mkcard, the FAT tests
// and fuzz target). Include it in exactly one file of a program.
#pragma once

#include <cstdint>

#include "firmware/storage/disk.h"

namespace fw {

int diskReadPart(uint32_t sector, uint32_t from, uint32_t count, uint8_t* buffer) {
  if (from >= 512 || count > 512 - from) return -1;
  uint8_t block[512];
  const int r = diskRead(sector, block);
  for (uint32_t i = 0; i < count; ++i) buffer[i] = block[from + i];
  return r;
}

namespace {
// An image has no latency: a begun read is done at once.
int begunResult = 0;
}  // namespace

int diskBeginPart(uint32_t sector, uint32_t from, uint32_t count, uint8_t* buffer) {
  if (from >= 512 || count > 512 - from) return -1;
  begunResult = diskReadPart(sector, from, count, buffer);
  return 0;
}

int diskPollPart(bool) { return begunResult; }

}  // namespace fw
