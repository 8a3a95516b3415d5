// The card kit: SD-over-SPI driver and FAT12/16/32 layer, as the player uses
// it. One mounted card, one open file, one directory listing at a time.
#pragma once

#include <cstdint>

namespace fw {

// The mounted FAT volume. Its fields are the kit's own.
struct Volume {
  uint32_t partitionStart;   // card sector of the volume's boot sector
  // (the kit adds the rest of its geometry here)
};

struct CardFileSystem {
  Volume volume;
};

// The one open file. Callers read position and size directly.
struct FileHandle {
  uint32_t position;   // next byte file_read reads
  uint32_t size;
  // (the kit adds its cluster-walk state here)
};

struct DirEntry {
  char name[12];   // 8.3 name blank-padded, then the attribute byte
  uint32_t size;
};

struct DirListing {
  DirEntry currentEntry;
  // (the kit adds its walk state here)
};

extern CardFileSystem efs;
extern FileHandle fp;

// 0 when mounted; -1 card not initialised or not ready; -2 no FAT volume.
int efs_init(CardFileSystem* fs, const char* options);
int ls_openDir(DirListing* listing, Volume* volume, const char* path);
// 0 with the next root entry in listing->currentEntry, non-zero at the end.
int ls_getNext(DirListing* listing);
// 0 when open for reading; -1 when there is no such file or it is a directory.
int file_fopen(FileHandle* file, Volume* volume, const char* path, char mode);
// Reads at position and advances it; returns the bytes read (clipped at size).
uint32_t file_read(FileHandle* file, uint32_t count, uint8_t* buffer);
// Reads at offset without moving position; returns the bytes read.
uint32_t file_fread(FileHandle* file, uint32_t offset, uint32_t count, uint8_t* buffer);
// Card sector holding byte `offset`, or 0.
uint32_t file_getAddress(FileHandle* file, uint32_t offset);
int file_fclose(FileHandle* file);
// Prints the meaning of an R1 response byte.
void sd_Resp8bError(uint8_t response);

}  // namespace fw
