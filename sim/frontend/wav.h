// A streaming writer of 16-bit mono PCM WAV files. When the output cannot
// seek (a pipe to `play`), the header carries the largest sizes, which
// players read as "until the end of the stream".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim::frontend {

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter() { close(); }

  // Opens `path` ("-" = standard output); false with errno set on failure.
  bool open(const std::string& path, uint32_t rate);
  void write(int16_t sample);
  // Patches the header sizes where possible and closes.
  void close();
  bool isOpen() const { return file_ != nullptr; }
  uint64_t frames() const { return frames_; }

 private:
  void header(uint32_t dataBytes);
  std::FILE* file_ = nullptr;
  bool ownsFile_ = false;
  uint32_t rate_ = 0;
  uint64_t frames_ = 0;
};

}  // namespace sim::frontend
