// The one open file: open, reads straight into the caller's buffer, card
// addresses, close.
#include "firmware/storage/disk.h"
#include "firmware/storage/fat.h"

namespace fw::fat {
namespace {

// Card sector holding byte `offset` of the file, or 0 when the chain has no
// cluster there. Inside the file's first contiguous run the cluster is known
// without the FAT; past it the walk goes on from the last cluster found when
// that lies at or before the one wanted, else from the run's last cluster.
// Inlined, with the walk done here rather than in a helper: a pattern load
// from inside the mixer makes this the deepest path of the System stack.
[[gnu::always_inline]] inline uint32_t fileSector(FileHandle* f, uint32_t offset) {
  const Volume* v = f->volume;
  uint32_t index = offset >> (SECTOR_SHIFT + v->clusterShift);
  if (index >= f->clusters) return 0;
  uint32_t c = 0;
  if (index < f->run) {
    c = f->firstCluster + index;
  } else {
    uint32_t from = f->firstCluster + f->run - 1, fromIndex = f->run - 1;
    if (f->cachedIndex <= index && f->cachedIndex > fromIndex) {
      from = f->cachedCluster;
      fromIndex = f->cachedIndex;
    }
    c = from;
    for (uint32_t i = fromIndex; i < index; ++i)
      if (nextCluster(v, c, &c) != Result::Ok) return 0;
    f->cachedCluster = c;
    f->cachedIndex = index;
  }
  return clusterSector(v, c) + ((offset >> SECTOR_SHIFT) & ((1u << v->clusterShift) - 1));
}

// The read file_fbegin started: the bytes asked for (clipped at the size),
// those delivered, and the sector's part on its way (0 bytes: none).
struct BegunRead {
  FileHandle* file;
  uint8_t* buffer;
  uint32_t offset;
  uint32_t count;
  uint32_t done;
  uint32_t piece;
};
constinit BegunRead begun = {nullptr, nullptr, 0, 0, 0, 0};

// Lets the sector on its way arrive (or fail), so that the card is free.
void awaitPiece() { diskPollPart(true); }

// Counts the sector that has come (or ends the read at one that failed).
void takePiece(int result) {
  if (result < 0) {
    begun.count = begun.done;
  } else {
    begun.done += begun.piece;
  }
  begun.piece = 0;
}

// Reads up to `count` bytes at `offset`, clipped at the size; stops at a
// missing cluster or a failed sector. Returns the bytes delivered. Data go
// straight from the card to the buffer so that the window keeps the FAT
// sector: a pattern load that walks the chain again then costs no FAT read.
uint32_t readAt(FileHandle* f, uint32_t offset, uint32_t count, uint8_t* buffer) {
  awaitPiece();
  if (f->volume == nullptr || offset >= f->size) return 0;
  if (count > f->size - offset) count = f->size - offset;
  uint32_t done = 0;
  while (done < count) {
    uint32_t at = offset + done;
    uint32_t sector = fileSector(f, at);
    uint32_t in = at & (SECTOR_SIZE - 1);
    uint32_t n = SECTOR_SIZE - in;
    if (n > count - done) n = count - done;
    if (sector == 0 || diskReadPart(sector, in, n, buffer + done) != 0) break;
    done += n;
  }
  return done;
}

// Starts the begun read's next sector, or ends the read there (a missing
// cluster, a refused command). Inlined: a frame of its own would break the
// System stack's bound on a refill begun between passes.
[[gnu::always_inline]] inline void beginPiece() {
  const uint32_t at = begun.offset + begun.done;
  const uint32_t sector = file_getAddress(begun.file, at);
  const uint32_t in = at & (SECTOR_SIZE - 1);
  uint32_t n = SECTOR_SIZE - in;
  if (n > begun.count - begun.done) n = begun.count - begun.done;
  if (sector == 0 || diskBeginPart(sector, in, n, begun.buffer + begun.done) != 0) {
    begun.count = begun.done;
  } else {
    begun.piece = n;
  }
}

void clear(FileHandle* f) {
  f->position = 0;
  f->size = 0;
  f->volume = nullptr;
  f->firstCluster = 0;
  f->clusters = 0;
  f->run = 0;
  f->cachedCluster = 0;
  f->cachedIndex = 0;
}

}  // namespace
}  // namespace fw::fat

namespace fw {

int file_fopen(FileHandle* file, Volume* volume, const char* path, char mode) {
  using namespace fat;
  clear(file);
  uint32_t first = 0, size = 0, clusters = 0, run = 0;
  if (mode != 'r' || lookup(volume, path, &first, &size) != Result::Ok ||
      chainLength(volume, first, &clusters, &run) != Result::Ok) {
    return -1;
  }
  file->size = size;
  file->volume = volume;
  file->firstCluster = first;
  file->clusters = clusters;
  file->run = run;
  return 0;
}

uint32_t file_read(FileHandle* file, uint32_t count, uint8_t* buffer) {
  uint32_t n = fat::readAt(file, file->position, count, buffer);
  file->position += n;
  return n;
}

uint32_t file_fread(FileHandle* file, uint32_t offset, uint32_t count, uint8_t* buffer) {
  return fat::readAt(file, offset, count, buffer);
}

void file_fbegin(FileHandle* file, uint32_t offset, uint32_t count, uint8_t* buffer) {
  using namespace fat;
  awaitPiece();
  if (file->volume == nullptr || offset >= file->size) {
    count = 0;
  } else if (count > file->size - offset) {
    count = file->size - offset;
  }
  begun = {file, buffer, offset, count, 0, 0};
  if (count != 0) beginPiece();
}

bool file_fpoll(uint32_t* delivered) {
  using namespace fat;
  if (begun.piece != 0) {
    const int result = diskPollPart(false);
    if (result > 0) return false;
    takePiece(result);
    if (begun.done < begun.count) beginPiece();
    if (begun.piece != 0) return false;
  }
  *delivered = begun.done;
  return true;
}

int32_t file_fstop() {
  using namespace fat;
  int result = 0;
  if (begun.piece != 0) {
    result = diskPollPart(true);
    takePiece(result);
  }
  begun.count = begun.done;
  return result < 0 ? -1 : static_cast<int32_t>(begun.done);
}

uint32_t file_getAddress(FileHandle* file, uint32_t offset) {
  if (file->volume == nullptr || offset >= file->size) return 0;
  return fat::fileSector(file, offset);
}

int file_fclose(FileHandle* file) {
  fat::awaitPiece();
  fat::clear(file);
  return 0;
}

}  // namespace fw
