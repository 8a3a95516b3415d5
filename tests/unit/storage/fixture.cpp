// Shared steps of the FAT tests.
#include "tests/unit/storage/fixture.h"

#include <algorithm>

#include "tests/unit/storage/testdisk.h"

namespace testimage {

fw::fat::Result mount(const Image& image, fw::Volume* volume) {
  testdisk::open(image.path());
  return fw::fat::mount(volume, testdisk::sectors());
}

std::vector<Listed> list(fw::Volume* volume) {
  std::vector<Listed> out;
  fw::DirListing listing{};
  fw::ls_openDir(&listing, volume, "/");
  // A bound far above any test directory, so a walk that never ends fails
  // the test instead of hanging it.
  for (int i = 0; i < 100000 && fw::ls_getNext(&listing) == 0; ++i) {
    const auto& e = listing.currentEntry;
    bool dir = (static_cast<uint8_t>(e.name[11]) & fw::fat::ATTR_DIRECTORY) != 0;
    out.push_back({std::string(e.name, 11), e.size, dir});
  }
  return out;
}

Bytes readAll(fw::Volume* volume, const std::string& name, uint32_t chunk) {
  fw::FileHandle f{};
  if (fw::file_fopen(&f, volume, name.c_str(), 'r') != 0) return {};
  Bytes out(f.size + chunk);
  uint32_t n = 0, got = 0;
  while ((n = fw::file_read(&f, chunk, out.data() + got)) > 0) got += n;
  out.resize(got);
  fw::file_fclose(&f);
  return out;
}

int addressMismatches(const Image& image, fw::Volume* volume, const std::string& name,
                      const Bytes& content) {
  fw::FileHandle f{};
  if (fw::file_fopen(&f, volume, name.c_str(), 'r') != 0) return -1;
  int bad = 0;
  for (uint32_t at = 0; at < content.size(); at += 512) {
    uint32_t sector = fw::file_getAddress(&f, at);
    size_t n = std::min<size_t>(512, content.size() - at);
    Bytes onCard = image.read(uint64_t{sector} * 512, n);
    if (sector == 0 || !std::equal(onCard.begin(), onCard.end(), content.begin() + at)) ++bad;
  }
  fw::file_fclose(&f);
  return bad;
}

}  // namespace testimage
