// The card kit: SD-over-SPI driver and FAT12/16/32 layer, as the player uses
// it. One mounted card, one open file, one directory listing at a time.
#pragma once

#include <cstdint>

namespace fw {

// The mounted FAT volume. Sector numbers are card sectors.
struct Volume {
  uint32_t partitionStart;   // card sector of the volume's boot sector
  uint32_t fatStart;         // first sector of the FAT in use
  uint32_t fatSectors;       // sectors of one FAT
  uint32_t rootStart;        // fixed root area (FAT12/16)
  uint32_t rootCluster;      // first root cluster (FAT32), else 0
  uint32_t dataStart;        // sector of cluster 2
  uint32_t clusterCount;     // data clusters: valid numbers are 2..clusterCount+1
  uint32_t cardSectors;      // the whole card's, from its CSD
  uint16_t rootEntries;      // entries of the fixed root area, 0 on FAT32
  uint8_t clusterShift;      // log2 of sectors per cluster
  uint8_t fatBits;           // 12, 16 or 32; 0 while not mounted
};

struct CardFileSystem {
  Volume volume;
};

// The one open file. Callers read position and size directly.
struct FileHandle {
  uint32_t position;   // next byte file_read reads
  uint32_t size;
  Volume* volume;      // null while closed
  uint32_t firstCluster;
  uint32_t clusters;       // clusters of the chain before its end
  uint32_t run;            // clusters from the first on that lie one after another
  uint32_t cachedCluster;  // where the last read was, to walk on from there
  uint32_t cachedIndex;    // its position in the chain
};

struct DirEntry {
  char name[12];   // 8.3 name blank-padded, then the attribute byte
  uint32_t size;
};

// Where a directory walk stands.
struct DirWalk {
  Volume* volume;       // null once the walk has ended
  uint32_t index;       // next entry, counted from the directory's start
  uint32_t cluster;     // cluster holding entry `index`; 0 in the fixed root
  uint32_t clusterIndex;
  uint32_t clusters;    // clusters of a chained directory
};

struct DirListing {
  DirEntry currentEntry;
  DirWalk walk;
};

extern CardFileSystem efs;
extern FileHandle fp;

// 0 when mounted; -1 card not initialised or not ready (or a failed read of
// its tables); -2 no FAT volume.
int efs_init(CardFileSystem* fs, const char* options);
// 0 with the listing before the root's first entry; -1 for any other path.
int ls_openDir(DirListing* listing, Volume* volume, const char* path);
// 0 with the next root entry in listing->currentEntry, non-zero at the end.
int ls_getNext(DirListing* listing);
// 0 when open for reading; -1 when there is no such file or it is a directory.
int file_fopen(FileHandle* file, Volume* volume, const char* path, char mode);
// Reads at position and advances it; returns the bytes read (clipped at size).
uint32_t file_read(FileHandle* file, uint32_t count, uint8_t* buffer);
// Reads at offset without moving position; returns the bytes read.
uint32_t file_fread(FileHandle* file, uint32_t offset, uint32_t count, uint8_t* buffer);
// file_fread in steps, so that the card's latency passes while the caller
// works on: file_fbegin starts reading `count` bytes at `offset`, and each
// file_fpoll looks once for the sector on its way, takes it when it has come
// and starts the next; true once the read has ended, with the bytes
// delivered (as file_fread returns them) in *delivered. file_fstop ends the
// read with the sector on its way, waiting for it: the bytes delivered, or -1
// when that sector failed. One such read at a time;
// file_read, file_fread and file_fclose wait for the sector on its way first.
void file_fbegin(FileHandle* file, uint32_t offset, uint32_t count, uint8_t* buffer);
bool file_fpoll(uint32_t* delivered);
int32_t file_fstop();
// Card sector holding byte `offset`, or 0.
uint32_t file_getAddress(FileHandle* file, uint32_t offset);
int file_fclose(FileHandle* file);
// Prints the meaning of an R1 response byte.
void sd_Resp8bError(uint8_t response);

}  // namespace fw
