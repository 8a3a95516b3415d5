// The image mkcard writes: built in a file of its own beside the one -o
// names, which it replaces only once the card is complete, so that a run that
// fails or is stopped leaves what -o names as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mkcard {

class ImageFile {
 public:
  ImageFile() = default;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  // Removes the file it made unless it took the target's place.
  ~ImageFile();

  // Takes `image` as the target: a new name, or a regular file (a link is
  // followed) that is none of `inputs`. False, with the reason on `log`, for
  // a directory, a device or anything else.
  bool target(std::FILE* log, const std::string& image, const std::vector<std::string>& inputs);
  // Makes the file beside the target, sparse, of `bytes`.
  bool create(std::FILE* log, uint64_t bytes);
  // The file to build the card in.
  const std::string& path() const { return temp_; }
  // Puts the finished card in the target's place.
  bool commit(std::FILE* log);

 private:
  std::string shown_;   // as the user gave it
  std::string target_;  // what gets replaced
  std::string temp_;
  unsigned mode_ = 0;   // the replaced file's permissions; 0: a new file's
};

}  // namespace mkcard
