// FAT card images made at test time with mkfs.fat, sfdisk and mtools, and
// what mtools says is on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testimage {

using Bytes = std::vector<uint8_t>;

struct Layout {
  int fatBits;          // 12, 16, 32
  uint32_t sizeMiB;     // card size
  int sectorsPerCluster;
  uint8_t partitionType;  // 0: no MBR, the volume starts at sector 0
  uint32_t partitionStart = 2048;
  uint32_t rootEntries = 0;  // 0: mkfs.fat's default
};

// An mdir line: the 11-byte blank-padded name and the size (0 for a directory).
struct Listed {
  std::string name;
  uint32_t size;
  bool directory;
  bool operator==(const Listed&) const = default;
};

class Image {
 public:
  Image(const std::string& tag, const Layout& layout);
  ~Image();
  const std::string& path() const { return path_; }
  uint32_t volumeStart() const { return start_; }
  // Copies `content` to the root as `name` (mtools keeps a long name when
  // `name` is not plain upper-case 8.3).
  void put(const std::string& name, const Bytes& content);
  void mkdir(const std::string& name);
  void remove(const std::string& name);
  std::vector<Listed> mdir() const;
  // Raw bytes of the image, and writes into it (for corruptions).
  Bytes read(uint64_t offset, size_t count) const;
  void write(uint64_t offset, const Bytes& bytes);
  void writeByte(uint64_t offset, uint8_t b) { write(offset, Bytes{b}); }
  void writeWord(uint64_t offset, uint16_t v) { write(offset, {uint8_t(v), uint8_t(v >> 8)}); }
  void writeDword(uint64_t offset, uint32_t v);
  // Offset of the root directory entry whose 11-byte name is `name`, or -1.
  int64_t entryOffset(const std::string& name) const;

 private:
  std::string mtoolsImage() const;
  std::string path_;
  uint32_t start_ = 0;
};

// Deterministic bytes that differ from file to file and sector to sector.
Bytes pattern(uint32_t seed, size_t size);
// Runs a shell command; fails the test if it does not exit 0.
void run(const std::string& command);
std::string capture(const std::string& command);

}  // namespace testimage
