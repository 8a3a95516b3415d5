// The root directory: the entry walk, the listing and the 8.3 lookup.
#include "firmware/storage/fat.h"

namespace fw::fat {
namespace {

// FAT's own limit on a directory; a chain root without an end marker stops here.
constexpr uint32_t MAX_DIR_ENTRIES = 65536;

// The sector of entry `walk->index`, stepping to the next cluster when the
// index has left the current one. End when the directory has no more.
Result entrySector(DirWalk* walk, uint32_t* sector) {
  const Volume* v = walk->volume;
  if (walk->cluster == 0) {
    if (walk->index >= v->rootEntries) return Result::End;
    *sector = v->rootStart + walk->index / ENTRIES_PER_SECTOR;
    return Result::Ok;
  }
  uint32_t sectorInDir = walk->index / ENTRIES_PER_SECTOR;
  if ((sectorInDir >> v->clusterShift) != walk->clusterIndex) {
    if (walk->clusterIndex + 1 >= walk->clusters) return Result::End;
    Result r = nextCluster(v, walk->cluster, &walk->cluster);
    if (r != Result::Ok) return r;
    ++walk->clusterIndex;
  }
  *sector = clusterSector(v, walk->cluster) + (sectorInDir & ((1u << v->clusterShift) - 1));
  return Result::Ok;
}

bool skipped(const uint8_t* e) {
  return e[DIR_NAME] == NAME_DELETED || e[DIR_NAME] == '.' ||
         (e[DIR_ATTR] & ATTR_LONG_NAME_MASK) == ATTR_LONG_NAME_MASK;
}

uint8_t nameByte(const uint8_t* e, unsigned i) {
  return (i == 0 && e[0] == NAME_KANJI_E5) ? NAME_DELETED : e[i];
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// NAME.EXT (an optional leading '/') as the 11 blank-padded bytes FAT keeps;
// false for a path that cannot name a root entry.
bool shortName(const char* path, uint8_t* name) {
  if (*path == '/') ++path;
  for (unsigned i = 0; i < 11; ++i) name[i] = ' ';
  unsigned n = 0;
  for (; *path && *path != '.'; ++path, ++n) {
    if (n == 8 || *path == '/') return false;
    name[n] = static_cast<uint8_t>(upper(*path));
  }
  if (n == 0) return false;
  if (*path == '.') ++path;
  for (n = 8; *path; ++path, ++n) {
    if (n == 11 || *path == '/' || *path == '.') return false;
    name[n] = static_cast<uint8_t>(upper(*path));
  }
  return true;
}

// Walks the root to the in-use entry named `name`; copies what the file
// needs out of the window before anything moves it.
Result findEntry(Volume* volume, const uint8_t* name, uint8_t* attr, uint32_t* cluster,
                 uint32_t* size) {
  DirWalk walk{};
  Result r = openRoot(&walk, volume);
  const uint8_t* e = nullptr;
  while (r == Result::Ok && (r = nextEntry(&walk, &e)) == Result::Ok) {
    if (e[DIR_NAME] == NAME_END) return Result::NoFile;
    if (skipped(e)) continue;
    unsigned i = 0;
    while (i < 11 && nameByte(e, i) == name[i]) ++i;
    if (i < 11) continue;
    *attr = e[DIR_ATTR];
    *cluster = ld_word(e + DIR_CLUSTER_LO);
    if (volume->fatBits == 32) *cluster |= uint32_t{ld_word(e + DIR_CLUSTER_HI)} << 16;
    *size = ld_dword(e + DIR_SIZE);
    return Result::Ok;
  }
  return r == Result::End ? Result::NoFile : r;
}

}  // namespace

Result openRoot(DirWalk* walk, Volume* volume) {
  *walk = DirWalk{};
  if (volume->fatBits == 0) return Result::End;
  if (volume->fatBits == 32) {
    Result r = chainLength(volume, volume->rootCluster, &walk->clusters);
    if (r != Result::Ok) return r;
    walk->cluster = volume->rootCluster;
  }
  walk->volume = volume;
  return Result::Ok;
}

Result nextEntry(DirWalk* walk, const uint8_t** entry) {
  if (walk->volume == nullptr || walk->index >= MAX_DIR_ENTRIES) return Result::End;
  uint32_t sector = 0;
  Result r = entrySector(walk, &sector);
  if (r == Result::Ok) r = moveWindow(sector);
  if (r != Result::Ok) {
    walk->volume = nullptr;
    return r;
  }
  *entry = window + (walk->index % ENTRIES_PER_SECTOR) * ENTRY_SIZE;
  ++walk->index;
  return Result::Ok;
}

// Root lookup for file_fopen: Ok with the entry's start cluster and size.
Result lookup(Volume* volume, const char* path, uint32_t* cluster, uint32_t* size) {
  uint8_t name[11];
  if (!shortName(path, name)) return Result::NoFile;
  uint8_t attr = 0;
  Result r = findEntry(volume, name, &attr, cluster, size);
  if (r != Result::Ok) return r;
  return (attr & (ATTR_DIRECTORY | ATTR_VOLUME)) ? Result::IsDirectory : Result::Ok;
}

}  // namespace fw::fat

namespace fw {

int ls_openDir(DirListing* listing, Volume* volume, const char* path) {
  if (path[0] != '\0' && !(path[0] == '/' && path[1] == '\0')) {
    listing->walk = DirWalk{};
    return -1;
  }
  return fat::openRoot(&listing->walk, volume) == fat::Result::Ok ? 0 : -1;
}

int ls_getNext(DirListing* listing) {
  using namespace fat;
  const uint8_t* e = nullptr;
  for (;;) {
    Result r = nextEntry(&listing->walk, &e);
    if (r != Result::Ok) return r == Result::End ? 1 : -1;
    if (e[DIR_NAME] == NAME_END) {
      // Nothing after FAT's end marker is in use.
      listing->walk.volume = nullptr;
      return 1;
    }
    if (skipped(e)) continue;
    for (unsigned i = 0; i < 11; ++i) listing->currentEntry.name[i] = static_cast<char>(nameByte(e, i));
    listing->currentEntry.name[11] = static_cast<char>(e[DIR_ATTR]);
    listing->currentEntry.size = ld_dword(e + DIR_SIZE);
    return 0;
  }
}

}  // namespace fw
