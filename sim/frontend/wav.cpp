#include "sim/frontend/wav.h"

namespace sim::frontend {
namespace {
void put16(std::FILE* f, uint32_t v) {
  std::fputc(v & 0xFF, f);
  std::fputc((v >> 8) & 0xFF, f);
}
void put32(std::FILE* f, uint32_t v) {
  put16(f, v & 0xFFFF);
  put16(f, v >> 16);
}
constexpr uint32_t kStreamBytes = 0xFFFFFFFFu - 36;
}  // namespace

bool WavWriter::open(const std::string& path, uint32_t rate) {
  close();
  if (path == "-") {
    file_ = stdout;
    ownsFile_ = false;
  } else {
    file_ = std::fopen(path.c_str(), "wb");
    ownsFile_ = true;
    if (!file_) return false;
  }
  rate_ = rate;
  frames_ = 0;
  header(kStreamBytes);
  return true;
}

void WavWriter::header(uint32_t dataBytes) {
  std::fwrite("RIFF", 1, 4, file_);
  put32(file_, dataBytes + 36);
  std::fwrite("WAVEfmt ", 1, 8, file_);
  put32(file_, 16);
  put16(file_, 1);          // PCM
  put16(file_, 1);          // mono
  put32(file_, rate_);
  put32(file_, rate_ * 2);  // bytes per second
  put16(file_, 2);          // block align
  put16(file_, 16);         // bits per sample
  std::fwrite("data", 1, 4, file_);
  put32(file_, dataBytes);
}

void WavWriter::write(int16_t sample) {
  put16(file_, static_cast<uint16_t>(sample));
  ++frames_;
}

void WavWriter::close() {
  if (!file_) return;
  uint64_t bytes = frames_ * 2;
  if (ownsFile_ && bytes <= kStreamBytes && std::fseek(file_, 0, SEEK_SET) == 0)
    header(static_cast<uint32_t>(bytes));
  if (ownsFile_) std::fclose(file_);
  else std::fflush(file_);
  file_ = nullptr;
}

}  // namespace sim::frontend
