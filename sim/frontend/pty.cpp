#include "sim/frontend/pty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim::frontend {

Pty::~Pty() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

bool Pty::open(std::string& error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ptsname(master_);
  if (!name) {
    error = "cannot name the pseudo-terminal";
    return false;
  }
  path_ = name;
  slave_ = ::open(name, O_RDWR | O_NOCTTY);
  termios t{};
  if (slave_ < 0 || tcgetattr(slave_, &t) != 0) {
    error = "cannot open " + path_ + ": " + std::strerror(errno);
    return false;
  }
  cfmakeraw(&t);
  cfsetispeed(&t, B115200);
  cfsetospeed(&t, B115200);
  tcsetattr(slave_, TCSANOW, &t);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  return true;
}

void Pty::put(uint8_t byte) {
  if (master_ >= 0) (void)!::write(master_, &byte, 1);
}

size_t Pty::read(char* buffer, size_t n) {
  if (master_ < 0) return 0;
  const ssize_t got = ::read(master_, buffer, n);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

}  // namespace sim::frontend
