// Inside the FAT layer: the result codes, the little-endian field readers,
// the one sector window and the cluster chain.
#pragma once

#include <cstdint>

#include "firmware/storage/efs.h"

namespace fw::fat {

enum class Result : int8_t {
  Ok,
  DiskError,     // the card did not deliver a sector
  NoFilesystem,  // no boot sector, or one whose geometry cannot be right
  BadChain,      // a cluster chain that loops
  NoFile,
  IsDirectory,
  End,           // a walk has nothing more
};

inline constexpr uint32_t SECTOR_SIZE = 512;
inline constexpr unsigned SECTOR_SHIFT = 9;
inline constexpr unsigned ENTRY_SIZE = 32;
inline constexpr unsigned ENTRIES_PER_SECTOR = SECTOR_SIZE / ENTRY_SIZE;

// Directory entry fields.
inline constexpr unsigned DIR_NAME = 0;
inline constexpr unsigned DIR_ATTR = 11;
inline constexpr unsigned DIR_CLUSTER_HI = 20;
inline constexpr unsigned DIR_CLUSTER_LO = 26;
inline constexpr unsigned DIR_SIZE = 28;
inline constexpr uint8_t ATTR_VOLUME = 0x08;
inline constexpr uint8_t ATTR_DIRECTORY = 0x10;
inline constexpr uint8_t ATTR_LONG_NAME_MASK = 0x0F;
inline constexpr uint8_t NAME_END = 0x00;
inline constexpr uint8_t NAME_DELETED = 0xE5;
inline constexpr uint8_t NAME_KANJI_E5 = 0x05;  // a name really starting with 0xE5

inline uint16_t ld_word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ld_dword(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// The window: one sector of the card, shared by the whole volume.
extern uint8_t window[SECTOR_SIZE];
// Brings card sector `sector` into the window; Ok or DiskError.
Result moveWindow(uint32_t sector);
// Forgets the window's contents (a new card, or a test's new image).
void invalidateWindow();

// Mounts the first accepted partition, else the whole card.
Result mount(Volume* volume, uint32_t cardSectors);

// True for a cluster number inside the volume's data area.
inline bool validCluster(const Volume* v, uint32_t c) { return c >= 2 && c - 2 < v->clusterCount; }
// First sector of a cluster the caller has checked.
inline uint32_t clusterSector(const Volume* v, uint32_t c) {
  return v->dataStart + ((c - 2) << v->clusterShift);
}
// Follows one link: Ok with *next valid, End at the chain's end (an end
// mark, a free or reserved value, or a number outside the volume), DiskError.
Result nextCluster(const Volume* v, uint32_t cluster, uint32_t* next);
// Counts the clusters of the chain from `first` up to its end; BadChain if
// the chain loops. With `run`, also how many clusters from `first` on follow
// each other on the card (first, first + 1, ...).
Result chainLength(const Volume* v, uint32_t first, uint32_t* clusters,
                   uint32_t* run = nullptr);

// Directory walks over the root.
Result openRoot(DirWalk* walk, Volume* volume);
// The next 32-byte entry in the window, or End / DiskError. The pointer is
// good until the window moves.
Result nextEntry(DirWalk* walk, const uint8_t** entry);

}  // namespace fw::fat

namespace fw::fat {
// The root entry for a NAME.EXT path: Ok, NoFile, IsDirectory or DiskError.
Result lookup(Volume* volume, const char* path, uint32_t* cluster, uint32_t* size);
}  // namespace fw::fat
