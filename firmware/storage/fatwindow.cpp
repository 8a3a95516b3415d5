// The FAT layer's one sector window and its mover.
#include "firmware/storage/disk.h"
#include "firmware/storage/fat.h"

namespace fw::fat {
namespace {

constexpr uint32_t NO_SECTOR = 0xFFFFFFFFu;
constinit uint32_t windowSector = NO_SECTOR;

}  // namespace

constinit uint8_t window[SECTOR_SIZE] = {};

Result moveWindow(uint32_t sector) {
  if (sector == windowSector) return Result::Ok;
  if (diskRead(sector, window) != 0) {
    // Half a sector may have landed; never serve it as a hit.
    windowSector = NO_SECTOR;
    return Result::DiskError;
  }
  windowSector = sector;
  return Result::Ok;
}

void invalidateWindow() { windowSector = NO_SECTOR; }

}  // namespace fw::fat
