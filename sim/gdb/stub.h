// The packets GDB sends a stopped target, turned into calls on a Target
// and answers. Resuming is left to the caller, which runs the target and
// reports the stop with stopReply().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/gdb/target.h"

namespace sim::gdb {

enum class Action { Reply, Continue, Step, Kill, Detach, NoAck };

struct Response {
  Action action = Action::Reply;
  std::string reply;                 // the answer when action is Reply (or NoAck, Detach)
  std::vector<std::string> console;  // "O" packets that go before it
};

// Why the target stopped.
struct Stop {
  enum class Kind { Signal, Watch, Exited };
  Kind kind = Kind::Signal;
  int signal = 5;            // SIGTRAP; SIGINT (2) for an interrupt, SIGSEGV (11) for a fault
  Point watch = Point::Write;
  uint32_t addr = 0;         // the watched address that was hit
  int exitCode = 0;
};

inline constexpr int kSigInt = 2, kSigTrap = 5, kSigSegv = 11;

class Stub {
 public:
  explicit Stub(Target& target) : target_(target) {}

  Response handle(const std::string& packet);
  // The stop reply for `stop`, with PC, SP and CPSR expedited.
  std::string stopReply(const Stop& stop);

 private:
  std::string readRegisters();
  std::string writeRegisters(const std::string& hex);
  std::string readMemory(const std::string& args);
  std::string writeMemory(const std::string& args);
  std::string writeBinary(const std::string& args);
  std::string point(const std::string& packet, bool insert);
  std::string query(const std::string& packet, Response& r);
  std::string features(const std::string& args);

  Target& target_;
  Stop last_;
};

}  // namespace sim::gdb
