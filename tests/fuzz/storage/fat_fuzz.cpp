// Mount, root walk, lookups and reads over a small FAT card whose sectors the
// fuzzer overwrites here and there. The base cards are real mkfs.fat and
// mtools images; the input picks one and lists the patches laid over it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "firmware/storage/disk.h"
#include "firmware/storage/efs.h"
#include "firmware/storage/fat.h"
#include "tools/common/sector_part.h"

namespace {

struct Patch {
  uint32_t offset;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> cards[3];
const std::vector<uint8_t>* card = nullptr;
std::vector<Patch> patches;

std::vector<uint8_t> makeCard(const char* mkfs, unsigned kib) {
  std::string path = "/tmp/fat_fuzz_" + std::to_string(getpid()) + ".img";
  std::string tmp = path + ".f";
  std::string cmd = "rm -f " + path + "; truncate -s " + std::to_string(kib) + "K " + path +
                    " && " + mkfs + " " + path + " >/dev/null && head -c 3000 /dev/urandom > " +
                    tmp + " && export MTOOLS_SKIP_CHECK=1 && mcopy -i " + path + " " + tmp +
                    " ::/A.MOD && mcopy -i " + path + " " + tmp + " ::/LongName.raw && mmd -i " +
                    path + " ::/SUB && mcopy -i " + path + " " + tmp + " ::/B.RAW && mdel -i " +
                    path + " ::/A.MOD";
  if (std::system(cmd.c_str()) != 0) std::abort();
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    bytes.resize(size_t{kib} * 1024);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
  }
  std::remove(path.c_str());
  std::remove(tmp.c_str());
  return bytes;
}

// Builds NAME.EXT from a listed entry the way the play loop does.
void printable(const fw::DirEntry& e, char* out) {
  int n = 0;
  while (n < 8 && e.name[n] != ' ') {
    out[n] = e.name[n];
    ++n;
  }
  out[n++] = '.';
  for (int i = 8; i < 11; ++i) out[n++] = e.name[i];
  out[n] = 0;
}

}  // namespace

namespace fw {

int diskRead(uint32_t sector, uint8_t* buffer) {
  uint64_t at = uint64_t{sector} * 512;
  if (card == nullptr || at + 512 > card->size()) return -1;
  for (int i = 0; i < 512; ++i) buffer[i] = (*card)[at + i];
  for (const Patch& p : patches) {
    uint64_t from = std::max<uint64_t>(p.offset, at);
    uint64_t to = std::min<uint64_t>(p.offset + p.bytes.size(), at + 512);
    for (uint64_t o = from; o < to; ++o) buffer[o - at] = p.bytes[o - p.offset];
  }
  return 0;
}

}  // namespace fw

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cards[0] = makeCard("mkfs.fat -F 12 -s 1 -r 32", 160);
  cards[1] = makeCard("mkfs.fat -F 16 -s 1 -r 32", 2200);
  cards[2] = makeCard("mkfs.fat -F 32 -s 1", 34000);
  return 0;
}

// Input: one byte choosing the card, then records of a 3-byte offset into
// the card's first MiB (its tables and first files), a length byte and that
// many bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  card = &cards[data[0] % 3];
  patches.clear();
  for (size_t i = 1; i + 4 <= size && patches.size() < 64;) {
    Patch p{(uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16) & 0xFFFFF,
            {}};
    size_t n = data[i + 3];
    i += 4;
    for (; n > 0 && i < size; --n) p.bytes.push_back(data[i++]);
    patches.push_back(std::move(p));
  }
  fw::Volume v{};
  if (fw::fat::mount(&v, static_cast<uint32_t>(card->size() / 512)) != fw::fat::Result::Ok) return 0;
  fw::DirListing listing{};
  fw::ls_openDir(&listing, &v, "/");
  static uint8_t buffer[4096];
  for (int entries = 0; entries < 1000 && fw::ls_getNext(&listing) == 0; ++entries) {
    char name[13];
    printable(listing.currentEntry, name);
    fw::FileHandle f{};
    if (fw::file_fopen(&f, &v, name, 'r') != 0) continue;
    for (int chunk = 0; chunk < 16 && fw::file_read(&f, sizeof buffer, buffer) > 0; ++chunk) {
    }
    fw::file_fread(&f, f.size / 2, 700, buffer);
    fw::file_getAddress(&f, f.size - 1);
    fw::file_getAddress(&f, 0);
    fw::file_fclose(&f);
  }
  return 0;
}
