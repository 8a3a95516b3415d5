// The test card behind fw::diskRead.
#include "tests/unit/storage/testdisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "firmware/storage/disk.h"
#include "tools/common/sector_part.h"

namespace testdisk {
namespace {
int fd = -1;
uint32_t count = 0;
uint32_t failSector = 0xFFFFFFFFu;
uint64_t okReads = UINT64_MAX;
uint64_t done = 0;
}  // namespace

void open(const std::string& path) {
  close();
  fd = ::open(path.c_str(), O_RDONLY);
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0) count = static_cast<uint32_t>(st.st_size / 512);
  failSector = 0xFFFFFFFFu;
  okReads = UINT64_MAX;
  done = 0;
}

void close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  count = 0;
}

uint32_t sectors() { return count; }
void failFrom(uint32_t sector) { failSector = sector; }
void failAfter(uint64_t reads) { okReads = done + reads; }
uint64_t reads() { return done; }

}  // namespace testdisk

namespace fw {

int diskRead(uint32_t sector, uint8_t* buffer) {
  using namespace testdisk;
  if (fd < 0 || sector >= count || sector >= failSector || done >= okReads) {
    // A card that stopped mid-block leaves junk behind.
    for (int i = 0; i < 512; ++i) buffer[i] = 0xA5;
    return -1;
  }
  ++done;
  return pread(fd, buffer, 512, off_t{sector} * 512) == 512 ? 0 : -1;
}

}  // namespace fw
