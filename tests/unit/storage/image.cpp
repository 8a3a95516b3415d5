// Card images for the storage tests.
#include "tests/unit/storage/image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace testimage {
namespace {

std::string hexType(uint8_t t) {
  char b[8];
  std::snprintf(b, sizeof b, "%x", t);
  return b;
}

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

std::string trim(const std::string& s) {
  size_t e = s.find_last_not_of(' ');
  return e == std::string::npos ? "" : s.substr(0, e + 1);
}

}  // namespace

void run(const std::string& command) {
  std::string full = "MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(full.c_str()), 0) << command;
}

std::string capture(const std::string& command) {
  std::string full = "MTOOLS_SKIP_CHECK=1 " + command + " 2>/dev/null";
  FILE* p = popen(full.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

Bytes pattern(uint32_t seed, size_t size) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u + 12345;
  for (auto& v : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<uint8_t>(x);
  }
  return b;
}

Image::Image(const std::string& tag, const Layout& l) {
  path_ = testing::TempDir() + "/storage_" + std::to_string(getpid()) + "_" + tag + ".img";
  std::remove(path_.c_str());
  run("truncate -s " + std::to_string(l.sizeMiB) + "M " + path_);
  uint32_t total = l.sizeMiB * 2048;
  uint32_t sectors = total;
  std::string offset;
  if (l.partitionType != 0) {
    start_ = l.partitionStart;
    sectors = total - start_;
    run("echo 'start=" + std::to_string(start_) + ", size=" + std::to_string(sectors) +
        ", type=" + hexType(l.partitionType) + "' | sfdisk -q " + path_);
    offset = " --offset " + std::to_string(start_);
  }
  std::string root = l.rootEntries ? " -r " + std::to_string(l.rootEntries) : "";
  run("mkfs.fat -F " + std::to_string(l.fatBits) + " -s " + std::to_string(l.sectorsPerCluster) +
      " -S 512" + root + offset + " " + path_ + " " + std::to_string(sectors / 2));
}

Image::~Image() { std::remove(path_.c_str()); }

std::string Image::mtoolsImage() const {
  return path_ + (start_ ? "@@" + std::to_string(uint64_t{start_} * 512) : "");
}

void Image::put(const std::string& name, const Bytes& content) {
  std::string tmp = path_ + ".file";
  std::ofstream(tmp, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  run("mcopy -o -i " + mtoolsImage() + " " + tmp + " ::/" + name);
  std::remove(tmp.c_str());
}

void Image::mkdir(const std::string& name) { run("mmd -i " + mtoolsImage() + " ::/" + name); }
void Image::remove(const std::string& name) { run("mdel -i " + mtoolsImage() + " ::/" + name); }

std::vector<Listed> Image::mdir() const {
  std::istringstream in(capture("mdir -a -i " + mtoolsImage() + " ::/"));
  std::vector<Listed> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 13 || line[0] == ' ' || line[8] != ' ') continue;
    std::string base = trim(line.substr(0, 8)), ext = trim(line.substr(9, 3));
    std::istringstream rest(line.substr(12));
    std::string field;
    rest >> field;
    Listed l{pad(base, 8) + pad(ext, 3), 0, field == "<DIR>"};
    if (!l.directory) l.size = static_cast<uint32_t>(std::stoul(field));
    for (auto& c : l.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.push_back(l);
  }
  return out;
}

Bytes Image::read(uint64_t offset, size_t count) const {
  Bytes b(count);
  std::ifstream f(path_, std::ios::binary);
  f.seekg(static_cast<std::streamoff>(offset));
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(count));
  return b;
}

void Image::write(uint64_t offset, const Bytes& bytes) {
  std::fstream f(path_, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void Image::writeDword(uint64_t offset, uint32_t v) {
  write(offset, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

}  // namespace testimage

namespace testimage {

int64_t Image::entryOffset(const std::string& name) const {
  std::ifstream f(path_, std::ios::binary);
  Bytes sector(512);
  for (uint64_t at = uint64_t{start_} * 512; f.seekg(static_cast<std::streamoff>(at)),
                f.read(reinterpret_cast<char*>(sector.data()), 512);
       at += 512) {
    for (size_t e = 0; e < 512; e += 32) {
      if (std::equal(name.begin(), name.end(), sector.begin() + static_cast<long>(e))) {
        return static_cast<int64_t>(at + e);
      }
    }
  }
  return -1;
}

}  // namespace testimage
