// The mounted card and the one open file; mounting.
#include "firmware/storage/efs.h"

#include "firmware/storage/disk.h"
#include "firmware/storage/fat.h"

namespace fw {

constinit CardFileSystem efs{};
constinit FileHandle fp{};

int efs_init(CardFileSystem* fs, const char* options) {
  (void)options;
  uint32_t sectors = 0;
  if (diskInit(&sectors) != DISK_OK) return -1;
  switch (fat::mount(&fs->volume, sectors)) {
    case fat::Result::Ok: return 0;
    case fat::Result::DiskError: return -1;
    default: return -2;
  }
}

}  // namespace fw
