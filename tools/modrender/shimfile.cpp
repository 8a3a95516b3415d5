// The pretend card of mod_host: one file in memory behind the player's file calls.
#include <algorithm>
#include <cstring>

#include "firmware/storage/efs.h"
#include "tools/modrender/shim.h"

namespace fw {

CardFileSystem efs{};
FileHandle fp{};

}  // namespace fw

namespace modhost {
namespace {

std::vector<uint8_t> file;
bool openFails = false;
// A begun read is read at once: the pretend card has no latency.
uint32_t begunBytes = 0;

uint32_t readAt(uint32_t offset, uint32_t count, uint8_t* buffer) {
  if (offset >= file.size()) return 0;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, file.size() - offset));
  std::memcpy(buffer, file.data() + offset, n);
  return n;
}

}  // namespace

void setFile(std::vector<uint8_t> bytes) { file = std::move(bytes); }
void setOpenFails(bool fails) { openFails = fails; }

}  // namespace modhost

namespace fw {

int file_fopen(FileHandle* f, Volume*, const char*, char) {
  modhost::connectConsole();
  if (modhost::openFails) return -1;
  f->position = 0;
  f->size = static_cast<uint32_t>(modhost::file.size());
  return 0;
}

uint32_t file_read(FileHandle* f, uint32_t count, uint8_t* buffer) {
  const uint32_t n = modhost::readAt(f->position, count, buffer);
  f->position += n;
  return n;
}

uint32_t file_fread(FileHandle*, uint32_t offset, uint32_t count, uint8_t* buffer) {
  return modhost::readAt(offset, count, buffer);
}

void file_fbegin(FileHandle*, uint32_t offset, uint32_t count, uint8_t* buffer) {
  modhost::begunBytes = modhost::readAt(offset, count, buffer);
}

bool file_fpoll(uint32_t* delivered) {
  *delivered = modhost::begunBytes;
  return true;
}

int32_t file_fstop() { return static_cast<int32_t>(modhost::begunBytes); }

int file_fclose(FileHandle*) { return 0; }

}  // namespace fw
