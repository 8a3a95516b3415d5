#include "sim/frontend/isp_session.h"

// Before <termios.h>: its CR0..CR3 macros would clobber register names.
#include "sim/frontend/simulation.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "sim/cpu/elf.h"
#include "sim/cpu/image.h"

namespace sim::frontend {
namespace {

// How often the session looks whether the host has opened the terminal.
constexpr auto kOpenPoll = std::chrono::milliseconds(10);
// How long the end of a run waits for the host to close the terminal.
constexpr auto kCloseGrace = std::chrono::seconds(3);

bool readImage(const std::string& path, std::vector<uint8_t>& flash, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!cpu::readFile(path, bytes)) {
    error = path + ": cannot read the image";
    return false;
  }
  std::vector<cpu::Segment> segments;
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "\x7f" "ELF", 4) == 0) {
    cpu::Elf elf;
    if (!elf.parse(bytes, error)) return false;
    segments = elf.segments();
  } else if (!bytes.empty() && bytes[0] == ':') {
    if (!cpu::parseIntelHex(std::string(bytes.begin(), bytes.end()), segments, error)) return false;
  } else {
    segments.push_back({0, bytes});
  }
  cpu::flatten(segments, 0, isp::kFlashSize, flash);
  return true;
}

}  // namespace

IspSession::~IspSession() {
  if (master_ < 0) return;
  // Closing the master drops whatever the host has not read yet, the Go
  // answer among it: a host that still holds the terminal gets a moment to
  // read and let go.
  auto end = std::chrono::steady_clock::now() + kCloseGrace;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 10) < 0 && errno != EINTR) break;
    if (p.revents & POLLHUP) break;
    if (p.revents & POLLIN) {
      char buf[256];
      if (::read(master_, buf, sizeof buf) <= 0) break;
    }
  }
  ::close(master_);
}

bool IspSession::open(std::string& error) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  path_ = ::ptsname(master_);
  // Raw from the start, so that nothing the host sends before it sets the
  // line up is echoed or translated by the terminal itself.
  int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
  if (slave >= 0) {
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(slave, TCSANOW, &t);
    }
    ::close(slave);
  }
  std::fprintf(stderr, "lpc-sim: ISP boot loader on %s\n", path_.c_str());
  return true;
}

void IspSession::writeAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the host is gone; nobody to answer
    done += static_cast<size_t>(n);
  }
}

void IspSession::serve() {
  bool connected = false;
  auto lastActivity = std::chrono::steady_clock::now();
  std::string reply;
  while (!loader_.started()) {
    if (std::chrono::steady_clock::now() - lastActivity > std::chrono::seconds(kIspIdleSeconds)) {
      std::fprintf(stderr, "lpc-sim: no ISP traffic for %d s; booting\n", kIspIdleSeconds);
      return;
    }
    pollfd p{master_, POLLIN, 0};
    int r = ::poll(&p, 1, 100);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return;
    if (p.revents & POLLIN) {
      char buf[512];
      ssize_t n = ::read(master_, buf, sizeof buf);
      if (n > 0) {
        connected = true;
        lastActivity = std::chrono::steady_clock::now();
        reply.clear();
        loader_.receive({buf, static_cast<size_t>(n)}, reply);
        writeAll(reply);
        continue;
      }
    }
    if (p.revents & POLLHUP) {
      // No one holds the terminal: not yet opened, or closed for good.
      if (connected) return;
      std::this_thread::sleep_for(kOpenPoll);
      continue;
    }
    if (p.revents & POLLIN) continue;
    connected = true;
  }
}

int loadInitialFlash(const Options& options, isp::BootLoader& loader, std::string& error) {
  if (options.image.empty()) return 0;
  std::vector<uint8_t> flash;
  if (!readImage(options.image, flash, error)) {
    error = options.image + ": " + error;
    return kExitBadImage;
  }
  loader.loadFlash(flash);
  return 0;
}

int handOverFlash(const isp::BootLoader& loader, Options& options, std::string& scratch,
                  std::string& error) {
  std::string path = options.ispOut;
  if (path.empty()) {
    char tmpl[] = "/tmp/lpc-sim-flash-XXXXXX";
    int fd = ::mkstemp(tmpl);
    if (fd < 0) {
      error = "cannot make a file for the flashed image";
      return kExitUsage;
    }
    ::close(fd);
    path = tmpl;
    scratch = path;
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(loader.flash().data(), 1, loader.flash().size(), f) == loader.flash().size();
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    error = path + ": cannot write the flashed image";
    return kExitUsage;
  }
  options.image = path;
  return 0;
}

}  // namespace sim::frontend
