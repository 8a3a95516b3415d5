// One debugger on a loopback TCP port: packets in and out with the
// protocol's acknowledgements (until no-ack mode), and the interrupt byte
// looked for without blocking while the target runs.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "sim/gdb/rsp.h"

namespace sim::gdb {

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Listens on 127.0.0.1:port (0: a free port); false with `error`.
  bool listen(uint16_t port, std::string& error);
  uint16_t port() const { return port_; }
  // Waits for the debugger; false if accepting failed.
  bool accept();

  // Waits for the next packet; false once the debugger has gone.
  bool receive(std::string& payload);
  // Sends one packet; in ack mode, resends it on a '-' a few times.
  void send(const std::string& payload);
  // Whether the debugger asked for a stop since the last call; never blocks.
  bool interruptRequested();
  bool connected() const { return fd_ >= 0; }
  void setNoAck() { noAck_ = true; }
  void close();

 private:
  // Reads what has arrived (waiting up to `timeoutMs`, -1 for ever) and
  // feeds it to the reader; false once the peer has gone.
  bool pump(int timeoutMs);

  int listenFd_ = -1;
  int fd_ = -1;
  uint16_t port_ = 0;
  bool noAck_ = false;
  bool interrupt_ = false;
  PacketReader reader_;
  std::deque<std::string> packets_;  // received, not yet taken
  int acks_ = 0, naks_ = 0;
};

}  // namespace sim::gdb
