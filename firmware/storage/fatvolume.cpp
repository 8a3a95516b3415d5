// Mounting: the partition table, the boot sector and its plausibility.
#include "firmware/storage/fat.h"

namespace fw::fat {
namespace {

constexpr unsigned SIGNATURE_AT = 510;
constexpr uint16_t SIGNATURE = 0xAA55;
constexpr unsigned PARTITION_TABLE_AT = 446;
constexpr unsigned PARTITION_ENTRY_SIZE = 16;
constexpr unsigned PARTITIONS = 4;
constexpr uint8_t PARTITION_TYPES[] = {0x01, 0x04, 0x06, 0x0B, 0x5C, 0x5E};
constexpr uint8_t BOOT_INACTIVE = 0x00;
constexpr uint8_t BOOT_ACTIVE = 0x80;

// Boot sector fields.
constexpr unsigned BPB_BYTES_PER_SECTOR = 11;
constexpr unsigned BPB_SECTORS_PER_CLUSTER = 13;
constexpr unsigned BPB_RESERVED = 14;
constexpr unsigned BPB_FATS = 16;
constexpr unsigned BPB_ROOT_ENTRIES = 17;
constexpr unsigned BPB_TOTAL16 = 19;
constexpr unsigned BPB_FAT_SIZE16 = 22;
constexpr unsigned BPB_TOTAL32 = 32;
constexpr unsigned BPB_FAT_SIZE32 = 36;
constexpr unsigned BPB_EXT_FLAGS = 40;
constexpr unsigned BPB_ROOT_CLUSTER = 44;
constexpr uint16_t EXT_FLAGS_NO_MIRROR = 0x80;
constexpr uint16_t EXT_FLAGS_ACTIVE_FAT = 0x0F;

// Microsoft's cluster-count rule decides the FAT type.
constexpr uint32_t FAT12_MAX_CLUSTERS = 4084;
constexpr uint32_t FAT16_MAX_CLUSTERS = 65524;
constexpr uint32_t FAT32_MAX_CLUSTERS = 0x0FFFFFF5;

bool acceptedType(uint8_t type) {
  for (uint8_t t : PARTITION_TYPES) {
    if (t == type) return true;
  }
  return false;
}

// Card sector of the first accepted partition in sector 0's table, else 0.
Result findVolume(uint32_t cardSectors, uint32_t* start) {
  *start = 0;
  Result r = moveWindow(0);
  if (r != Result::Ok) return r;
  if (ld_word(window + SIGNATURE_AT) != SIGNATURE) return Result::Ok;
  for (unsigned i = 0; i < PARTITIONS; ++i) {
    const uint8_t* e = window + PARTITION_TABLE_AT + i * PARTITION_ENTRY_SIZE;
    uint32_t lba = ld_dword(e + 8);
    // The boot flag and a start inside the card keep a table-less boot
    // sector's code bytes from passing for a partition entry.
    bool flagOk = e[0] == BOOT_INACTIVE || e[0] == BOOT_ACTIVE;
    if (flagOk && acceptedType(e[4]) && lba != 0 && lba < cardSectors) {
      *start = lba;
      return Result::Ok;
    }
  }
  return Result::Ok;
}

unsigned log2(uint32_t powerOfTwo) {
  unsigned n = 0;
  while ((1u << n) < powerOfTwo) ++n;
  return n;
}

// The FAT type's fields of a boot sector whose common geometry is sound.
Result typeFields(Volume* v, const uint8_t* b, uint32_t fats) {
  if (v->fatBits != 32) return v->rootEntries != 0 ? Result::Ok : Result::NoFilesystem;
  if (v->rootEntries != 0 || ld_word(b + BPB_FAT_SIZE16) != 0) return Result::NoFilesystem;
  v->rootCluster = ld_dword(b + BPB_ROOT_CLUSTER) & 0x0FFFFFFFu;
  if (!validCluster(v, v->rootCluster)) return Result::NoFilesystem;
  uint16_t flags = ld_word(b + BPB_EXT_FLAGS);
  if (flags & EXT_FLAGS_NO_MIRROR) {
    uint32_t active = flags & EXT_FLAGS_ACTIVE_FAT;
    if (active >= fats) return Result::NoFilesystem;
    v->fatStart += active * v->fatSectors;
  }
  return Result::Ok;
}

// Reads and checks the boot sector at `start`; fills the volume.
Result readBootSector(Volume* v, uint32_t start, uint32_t cardSectors) {
  Result r = moveWindow(start);
  if (r != Result::Ok) return r;
  const uint8_t* b = window;
  uint32_t spc = b[BPB_SECTORS_PER_CLUSTER];
  uint32_t reserved = ld_word(b + BPB_RESERVED);
  uint32_t fats = b[BPB_FATS];
  uint32_t total = ld_word(b + BPB_TOTAL16);
  if (total == 0) total = ld_dword(b + BPB_TOTAL32);
  uint32_t fatSize = ld_word(b + BPB_FAT_SIZE16);
  if (fatSize == 0) fatSize = ld_dword(b + BPB_FAT_SIZE32);
  if (ld_word(b + SIGNATURE_AT) != SIGNATURE || ld_word(b + BPB_BYTES_PER_SECTOR) != SECTOR_SIZE ||
      spc == 0 || (spc & (spc - 1)) != 0 || reserved == 0 || fats == 0 || total == 0 ||
      fatSize == 0) {
    return Result::NoFilesystem;
  }
  v->rootEntries = ld_word(b + BPB_ROOT_ENTRIES);
  uint32_t rootSectors = (uint32_t{v->rootEntries} * ENTRY_SIZE + SECTOR_SIZE - 1) / SECTOR_SIZE;
  uint64_t firstData = uint64_t{reserved} + uint64_t{fats} * fatSize + rootSectors;
  if (firstData >= total || uint64_t{start} + total > cardSectors) return Result::NoFilesystem;

  v->clusterShift = static_cast<uint8_t>(log2(spc));
  v->clusterCount = (total - static_cast<uint32_t>(firstData)) >> v->clusterShift;
  v->fatBits = v->clusterCount <= FAT12_MAX_CLUSTERS   ? 12
               : v->clusterCount <= FAT16_MAX_CLUSTERS ? 16
                                                       : 32;
  // Every cluster needs its FAT entry inside one FAT: the FAT's bits hold at
  // least (clusters + 2) entries of fatBits each.
  const uint64_t fatBitsHeld = uint64_t{fatSize} * SECTOR_SIZE * 8;
  if (v->clusterCount == 0 || v->clusterCount > FAT32_MAX_CLUSTERS ||
      fatBitsHeld < (uint64_t{v->clusterCount} + 2) * v->fatBits) {
    return Result::NoFilesystem;
  }
  v->partitionStart = start;
  v->fatStart = start + reserved;
  v->fatSectors = fatSize;
  v->rootStart = v->fatStart + fats * fatSize;
  v->rootCluster = 0;
  v->dataStart = start + static_cast<uint32_t>(firstData);
  return typeFields(v, b, fats);
}

}  // namespace

Result mount(Volume* volume, uint32_t cardSectors) {
  invalidateWindow();
  *volume = Volume{};
  uint32_t start = 0;
  Result r = findVolume(cardSectors, &start);
  if (r == Result::Ok) r = readBootSector(volume, start, cardSectors);
  if (r != Result::Ok) volume->fatBits = 0;
  volume->cardSectors = cardSectors;
  return r;
}

}  // namespace fw::fat
