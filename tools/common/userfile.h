// The user's files as the tools read and write them: every mistake said as
// "PATH: is a directory" or in the system's own words, and never more read
// than asked (a device such as /dev/zero has no end).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tools {

// "PATH: is a directory" or "PATH: " and the system's reason for `error`.
inline std::string fileProblem(const std::string& path, int error) {
  return path + ": " + (error == EISDIR ? "is a directory" : std::strerror(error));
}

struct FileBytes {
  std::vector<uint8_t> bytes;  // the first `limit` bytes at most
  uint64_t size = 0;           // the file's size; for a device, what was read
  bool past = false;           // there is more than `limit`
  std::string error;           // set when it could not be read
};

// Reads up to `limit` bytes of a file, or of a device, which has no size.
inline FileBytes readUpTo(const std::string& path, size_t limit) {
  FileBytes f;
  const int fd = ::open(path.c_str(), O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    f.error = fileProblem(path, errno);
    if (fd >= 0) ::close(fd);
    return f;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    f.error = fileProblem(path, EISDIR);
    return f;
  }
  f.bytes.resize(limit + 1);
  size_t have = 0;
  while (have < f.bytes.size()) {
    const ssize_t n = ::read(fd, f.bytes.data() + have, f.bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      f.error = fileProblem(path, errno);
      break;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  f.past = have > limit;
  f.bytes.resize(have > limit ? limit : have);
  f.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : have;
  return f;
}

// Why `path` cannot be written, where that shows before anything is made:
// it is a directory.
inline std::string notWritable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? fileProblem(path, EISDIR) : std::string();
}

// Writes a whole file; the reason when it cannot.
inline std::string writeWhole(const std::string& path, const void* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return fileProblem(path, errno);
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = fileProblem(path, n < 0 ? errno : ENOSPC);
      ::close(fd);
      return why;
    }
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 ? std::string() : fileProblem(path, errno);
}

}  // namespace tools
