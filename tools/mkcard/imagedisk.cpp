#include "tools/mkcard/imagedisk.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "firmware/storage/disk.h"
#include "firmware/storage/efs.h"
#include "sim/board/card_capacity.h"
#include "tools/common/sector_part.h"

namespace mkcard {
namespace {
int fd = -1;
uint64_t bytes = 0;
uint32_t baseSector = 0;
}  // namespace

bool openDisk(const std::string& path, std::string& error) {
  closeDisk();
  fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  fstat(fd, &st);
  if (S_ISDIR(st.st_mode)) {
    error = path + ": is a directory";
    closeDisk();
    return false;
  }
  bytes = static_cast<uint64_t>(st.st_size);
  // A card reader's device has no file size; the kernel knows the card's.
  if (S_ISBLK(st.st_mode) && ioctl(fd, BLKGETSIZE64, &bytes) != 0) bytes = 0;
  if (bytes < 512) {
    error = path + ": too small to be a card (under one sector)";
    closeDisk();
    return false;
  }
  return true;
}

void closeDisk() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  bytes = 0;
  baseSector = 0;
}

// The card the image goes on as lpc-sim models it: the smallest a CSD can
// state that holds the whole image (a card device's own size is one already).
uint32_t diskSectors() {
  uint64_t card = sim::cardCapacity(sim::CardType::Sdsc, bytes);
  if (card == 0) card = sim::cardCapacity(sim::CardType::Sdhc, bytes);
  const uint64_t n = (card ? card : bytes) / 512;
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

void setDiskBase(uint32_t base) { baseSector = base; }

// Past the image's end, up to the card's, the card reads as zeros.
bool readRawSector(uint32_t sector, uint8_t* buffer) {
  if (fd < 0 || sector >= diskSectors()) return false;
  const ssize_t got = pread(fd, buffer, 512, static_cast<off_t>(sector) * 512);
  if (got < 0) return false;
  std::memset(buffer + got, 0, 512 - static_cast<size_t>(got));
  return true;
}

}  // namespace mkcard

namespace fw {

int diskRead(uint32_t sector, uint8_t* buffer) {
  const uint64_t s = uint64_t{sector} + mkcard::baseSector;
  if (s > 0xFFFFFFFFu || !mkcard::readRawSector(static_cast<uint32_t>(s), buffer)) {
    std::memset(buffer, 0xFF, 512);
    return -1;
  }
  return 0;
}

}  // namespace fw

namespace fw {
// The card kit's globals, without the SD bring-up that defines them on the board.
constinit CardFileSystem efs{};
constinit FileHandle fp{};
}  // namespace fw
