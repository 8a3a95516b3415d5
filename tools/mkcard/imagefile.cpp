#include "tools/mkcard/imagefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "tools/common/userfile.h"

namespace mkcard {
namespace {

namespace fs = std::filesystem;

// The file being built, for a signal to remove: Ctrl-C must not leave it.
char unfinished[4096];

void removeUnfinished(int sig) {
  if (unfinished[0] != '\0') ::unlink(unfinished);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void watch(const std::string& path) {
  std::snprintf(unfinished, sizeof unfinished, "%s", path.c_str());
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, path.empty() ? SIG_DFL : removeUnfinished);
}

}  // namespace

ImageFile::~ImageFile() {
  if (temp_.empty()) return;
  ::unlink(temp_.c_str());
  watch("");
}

bool ImageFile::target(std::FILE* log, const std::string& image, const std::vector<std::string>& inputs) {
  shown_ = target_ = image;
  struct stat st {};
  if (::stat(image.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;  // a new name, or a link to nothing, which the card replaces
    std::fprintf(log, "mkcard: %s\n", tools::fileProblem(image, errno).c_str());
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    std::fprintf(log, "mkcard: %s: is a directory; -o names the image file to write\n", image.c_str());
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    std::fprintf(log, "mkcard: %s: not a regular file; mkcard writes an image file, never a device. To "
                      "write a card, build an image, then copy it with dd: mkcard -o card.img FILES...; "
                      "sudo dd if=card.img of=%s bs=1M conv=fsync\n", image.c_str(), image.c_str());
    return false;
  }
  for (const std::string& in : inputs) {
    struct stat is {};
    if (::stat(in.c_str(), &is) == 0 && is.st_dev == st.st_dev && is.st_ino == st.st_ino) {
      std::fprintf(log, "mkcard: %s: is one of the inputs (%s); -o names the card image to write\n",
                   image.c_str(), in.c_str());
      return false;
    }
  }
  std::error_code ec;
  const fs::path real = fs::canonical(image, ec);
  if (!ec) target_ = real.string();
  mode_ = st.st_mode & 07777;
  return true;
}

bool ImageFile::create(std::FILE* log, uint64_t bytes) {
  const fs::path folder = fs::path(target_).parent_path();
  std::string name = (folder.empty() ? fs::path(".") : folder) / ("." + fs::path(target_).filename().string() + ".mkcard-XXXXXX");
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    std::fprintf(log, "mkcard: %s\n", tools::fileProblem(shown_, errno).c_str());
    return false;
  }
  temp_ = name;
  watch(temp_);
  mode_t mode = mode_;
  if (mode == 0) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // mkcard and its helpers write the image after this, whatever the umask.
  mode |= S_IRUSR | S_IWUSR;
  const bool made = ::fchmod(fd, mode) == 0 && ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  const int error = errno;
  ::close(fd);
  if (!made) std::fprintf(log, "mkcard: %s\n", tools::fileProblem(shown_, error).c_str());
  return made;
}

bool ImageFile::commit(std::FILE* log) {
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    std::fprintf(log, "mkcard: %s\n", tools::fileProblem(shown_, errno).c_str());
    return false;
  }
  temp_.clear();
  watch("");
  return true;
}

}  // namespace mkcard
