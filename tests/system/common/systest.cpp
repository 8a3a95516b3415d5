#include "tests/system/common/systest.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace systest {

std::string sourceDir() { return PLAYER_SOURCE_DIR; }
std::string playerElf() { return sourceDir() + "/build/arm/player.elf"; }

ScratchDir::ScratchDir(const std::string& name) {
  auto base = std::filesystem::temp_directory_path() / ("player-" + name + "-" +
                                                        std::to_string(::getpid()));
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base);
  path_ = base.string();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

int sh(const std::string& command, std::string* log) {
  std::string cmd = command + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
    if (log) log->append(buf, n);
  int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BackgroundSim::BackgroundSim(const std::string& args, const ScratchDir& dir)
    : err_(dir.file("sim.err")) {
  std::string cmd = std::string("exec '") + PLAYER_LPC_SIM + "' " + args + " 2>'" + err_ + "'";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

BackgroundSim::~BackgroundSim() {
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string BackgroundSim::waitFor(const std::string& marker) {
  for (int i = 0; i < 500; ++i) {
    std::string e = readFile(err_);
    size_t at = e.find(marker);
    if (at != std::string::npos && e.find('\n', at) != std::string::npos)
      return e.substr(at + marker.size(), e.find('\n', at) - at - marker.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

int BackgroundSim::wait() {
  int st = 0;
  for (int i = 0; i < 2000 && ::waitpid(pid_, &st, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return status_;
}

std::string BackgroundSim::errors() const { return readFile(err_); }

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {
std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
}  // namespace

SimResult runSim(const std::vector<std::string>& args, const ScratchDir& dir) {
  std::string console = dir.file("console.txt"), errors = dir.file("stderr.txt");
  std::string cmd = quote(PLAYER_LPC_SIM);
  for (const std::string& a : args) cmd += " " + quote(a);
  cmd += " --console " + quote(console) + " 2>" + quote(errors) + " >/dev/null";
  SimResult r;
  int status = std::system(cmd.c_str());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.console = readFile(console);
  r.errors = readFile(errors);
  return r;
}

void makeCard(const std::string& path, unsigned megabytes, const std::string& mkfsArgs,
              const std::vector<std::string>& files) {
  std::string log;
  ASSERT_EQ(sh("rm -f " + quote(path) + " && truncate -s " + std::to_string(megabytes) +
                   "M " + quote(path) + " && mkfs.fat " + mkfsArgs + " " + quote(path),
               &log),
            0)
      << log;
  for (const std::string& f : files)
    ASSERT_EQ(sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + quote(path) + " " + quote(f) + " ::", &log), 0)
        << log;
}

namespace {
uint32_t le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
                               static_cast<uint8_t>(b[at + 2]) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}

std::vector<int16_t> samples(const std::string& b, size_t from, size_t bytes) {
  std::vector<int16_t> out(bytes / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(static_cast<uint8_t>(b[from + 2 * i]) |
                                  static_cast<uint8_t>(b[from + 2 * i + 1]) << 8);
  return out;
}
}  // namespace

std::vector<int16_t> readWav(const std::string& path) {
  const std::string b = readFile(path);
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint32_t size = le32(b, at + 4);
    // A WAV still being streamed carries a size larger than the file.
    if (b.compare(at, 4, "data") == 0)
      return samples(b, at + 8, std::min<size_t>(size, b.size() - at - 8));
    at += 8 + size + (size & 1);
  }
  return {};
}

std::vector<int16_t> readPcm16(const std::string& path) {
  const std::string b = readFile(path);
  return samples(b, 0, b.size());
}

}  // namespace systest
