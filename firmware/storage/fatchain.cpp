// Cluster chains: one FAT link and the chain's length.
#include "firmware/storage/fat.h"

namespace fw::fat {
namespace {

// The raw FAT entry of a valid cluster (the FAT's size was checked at mount,
// so the entry lies inside it).
Result fatEntry(const Volume* v, uint32_t c, uint32_t* value) {
  uint32_t offset = v->fatBits == 12 ? c + c / 2 : c * (v->fatBits / 8);
  uint32_t sector = v->fatStart + (offset >> SECTOR_SHIFT);
  uint32_t at = offset & (SECTOR_SIZE - 1);
  Result r = moveWindow(sector);
  if (r != Result::Ok) return r;
  if (v->fatBits == 32) {
    *value = ld_dword(window + at) & 0x0FFFFFFFu;
  } else if (v->fatBits == 16) {
    *value = ld_word(window + at);
  } else {
    uint32_t lo = window[at];
    uint32_t hi = 0;
    // A FAT12 entry may straddle two sectors.
    if (at == SECTOR_SIZE - 1) {
      r = moveWindow(sector + 1);
      if (r != Result::Ok) return r;
      hi = window[0];
    } else {
      hi = window[at + 1];
    }
    uint32_t pair = lo | (hi << 8);
    *value = (c & 1) ? pair >> 4 : pair & 0xFFF;
  }
  return Result::Ok;
}

}  // namespace

Result nextCluster(const Volume* v, uint32_t cluster, uint32_t* next) {
  if (!validCluster(v, cluster)) return Result::End;
  uint32_t value = 0;
  Result r = fatEntry(v, cluster, &value);
  if (r != Result::Ok) return r;
  if (!validCluster(v, value)) return Result::End;
  *next = value;
  return Result::Ok;
}

Result chainLength(const Volume* v, uint32_t first, uint32_t* clusters, uint32_t* run) {
  *clusters = 0;
  if (run != nullptr) *run = 0;
  if (!validCluster(v, first)) return Result::Ok;
  // Brent's cycle finder: a loop is caught within a few times its length,
  // and no chain without one is longer than the volume.
  uint32_t count = 1, c = first, saved = first, power = 1, lambda = 0, straight = 1;
  for (;;) {
    uint32_t next = 0;
    Result r = nextCluster(v, c, &next);
    if (r == Result::End) break;
    if (r != Result::Ok) return r;
    if (next == saved || count >= v->clusterCount) return Result::BadChain;
    if (++lambda == power) {
      saved = next;
      power <<= 1;
      lambda = 0;
    }
    if (straight == count && next == c + 1) ++straight;
    c = next;
    ++count;
  }
  *clusters = count;
  if (run != nullptr) *run = straight;
  return Result::Ok;
}

}  // namespace fw::fat
