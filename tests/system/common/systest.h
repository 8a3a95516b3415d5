// Shared pieces of the system tests: the real image run by lpc-sim, card
// images made by mkfs.fat and mtools, and a scratch folder per test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace systest {

// The target image the Makefile builds before the host tests run.
std::string playerElf();
std::string sourceDir();

// A fresh folder under the build tree, removed with the object.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name);
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct SimResult {
  int status = -1;       // lpc-sim's exit status
  std::string console;   // what the firmware sent on UART0
  std::string errors;    // lpc-sim's standard error
};

// Runs lpc-sim with `args` (the image is not added), console captured.
SimResult runSim(const std::vector<std::string>& args, const ScratchDir& dir);

// lpc-sim started in the background with `args` (a shell word list), its
// standard error in a file of `dir`; killed on destruction unless waited for.
class BackgroundSim {
 public:
  BackgroundSim(const std::string& args, const ScratchDir& dir);
  ~BackgroundSim();
  BackgroundSim(const BackgroundSim&) = delete;
  BackgroundSim& operator=(const BackgroundSim&) = delete;
  // Waits (up to 5 s) until standard error holds `marker`; returns the rest
  // of its line, or "" when it never came.
  std::string waitFor(const std::string& marker);
  // Waits (up to 20 s) for the exit; returns the exit status, -1 if none.
  int wait();
  std::string errors() const;

 private:
  std::string err_;
  int pid_ = -1;
  int status_ = -1;
};

// Runs a shell command; returns its exit status. Output goes to `log` when given.
int sh(const std::string& command, std::string* log = nullptr);

// Writes `bytes` to `path`.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

// A FAT card image: `mkfsArgs` go to mkfs.fat (e.g. "-F 16"), `megabytes` is
// the card size; files are copied in the given order with mcopy.
void makeCard(const std::string& path, unsigned megabytes, const std::string& mkfsArgs,
              const std::vector<std::string>& files);

// The 16-bit samples of a WAV file's data chunk (lpc-sim's --wav); empty when
// the file has none.
std::vector<int16_t> readWav(const std::string& path);
// Little-endian 16-bit samples without a header (modrender's --raw, sox -t raw).
std::vector<int16_t> readPcm16(const std::string& path);

}  // namespace systest
