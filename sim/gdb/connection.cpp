#include "sim/gdb/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim::gdb {
namespace {

// Resends of one packet before the peer is taken as broken.
constexpr int kMaxResends = 3;
// How long a sent packet waits for its acknowledgement.
constexpr int kAckTimeoutMs = 2000;

}  // namespace

Connection::~Connection() {
  close();
  if (listenFd_ >= 0) ::close(listenFd_);
}

bool Connection::listen(uint16_t port, std::string& error) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listenFd_, 1) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  port_ = ntohs(a.sin_port);
  return true;
}

bool Connection::accept() {
  do fd_ = ::accept(listenFd_, nullptr, nullptr);
  while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return false;
  int one = 1;
  // Packets are small and answered one by one: do not let them linger.
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return true;
}

void Connection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Connection::pump(int timeoutMs) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int r = ::poll(&p, 1, timeoutMs);
  if (r < 0) return errno == EINTR;
  if (r == 0) return true;
  char buf[4096];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n <= 0) {
    if (n < 0 && errno == EINTR) return true;
    close();
    return false;
  }
  for (ssize_t i = 0; i < n; ++i) {
    switch (reader_.feed(buf[i])) {
      case PacketReader::Event::Packet:
        if (!noAck_) (void)::write(fd_, "+", 1);
        packets_.push_back(reader_.payload());
        break;
      case PacketReader::Event::BadPacket:
        if (!noAck_) (void)::write(fd_, "-", 1);
        break;
      case PacketReader::Event::Interrupt: interrupt_ = true; break;
      case PacketReader::Event::Ack: ++acks_; break;
      case PacketReader::Event::Nak: ++naks_; break;
      case PacketReader::Event::None: break;
    }
  }
  return true;
}

bool Connection::receive(std::string& payload) {
  while (packets_.empty())
    if (!pump(-1)) return false;
  payload = std::move(packets_.front());
  packets_.pop_front();
  return true;
}

void Connection::send(const std::string& payload) {
  if (fd_ < 0) return;
  std::string packet = frame(payload);
  for (int attempt = 0; attempt <= kMaxResends; ++attempt) {
    size_t done = 0;
    while (done < packet.size()) {
      ssize_t n = ::write(fd_, packet.data() + done, packet.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close();
        return;
      }
      done += static_cast<size_t>(n);
    }
    if (noAck_) return;
    acks_ = naks_ = 0;
    // A peer that neither acks nor naks in time is taken to have it.
    if (!pump(kAckTimeoutMs)) return;
    if (naks_ == 0) return;
  }
}

bool Connection::interruptRequested() {
  pump(0);
  bool r = interrupt_;
  interrupt_ = false;
  return r;
}

}  // namespace sim::gdb
