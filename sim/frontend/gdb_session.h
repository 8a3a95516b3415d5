// lpc-sim --gdb PORT: the simulated board under a debugger. The session
// stops the core from the core's own hooks (breakpoint, watchpoint, the
// next instruction for a step or an interrupt request) and serves GDB right
// there, so that simulated time stands still while GDB holds the core and
// the run loop stays the plain one of Simulation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/frontend/simulation.h"
#include "sim/gdb/connection.h"
#include "sim/gdb/stub.h"

namespace sim::frontend {

class GdbSession final : public gdb::Target {
 public:
  explicit GdbSession(Simulation& sim) : sim_(sim), stub_(*this) {}

  // Listens on the loopback port and says so on standard error.
  bool listen(int port, std::string& error);
  // Waits for GDB and takes the core's hooks; the run then stops before
  // its first instruction. Call after Simulation::prepare().
  bool attach(std::string& error);
  // After Simulation::run(): tells GDB how the run ended and answers it
  // until it leaves.
  void finish(Outcome outcome);

  // gdb::Target
  uint32_t readRegister(const gdb::Register& r) override;
  void writeRegister(const gdb::Register& r, uint32_t value) override;
  bool readMemory(uint32_t addr, uint8_t* out, size_t n) override;
  bool writeMemory(uint32_t addr, const uint8_t* in, size_t n) override;
  bool insertPoint(gdb::Point kind, uint32_t addr, uint32_t length) override;
  bool removePoint(gdb::Point kind, uint32_t addr, uint32_t length) override;
  std::string monitor(const std::string& command) override;

 private:
  using Core = cpu::Core<Lpc2103>;
  enum class Resume { Continue, Kill, Detach };
  struct Watch {
    uint32_t lo, hi;  // inclusive
    gdb::Point kind;
  };

  static void onBreak(void* ctx, uint32_t pc);
  static void onTrace(void* ctx, uint32_t pc, uint32_t opcode, bool thumb);
  static void onWatch(void* ctx, uint32_t pc, uint32_t addr, unsigned bytes, bool write,
                      uint32_t value);
  static void onPoll(void* ctx, Cycle when);
  static void onProbeUnmapped(void* ctx, const Lpc2103::Unmapped& access);

  // Serves GDB with the core stopped, after reporting `why`; returns how
  // it let go.
  Resume hold(const gdb::Stop& why);
  // One instruction with the timeline kept up; false once the run has ended.
  bool stepOnce();
  // Stops at the next instruction boundary for `why`.
  void haltSoon(const gdb::Stop& why);
  void takeTraceHook(bool mine);
  void rearmWatches();
  void letGo(Resume how);
  bool runEnded() const;
  // Forwards an access the run's own ring watch wants to it.
  bool forRing(uint32_t addr, unsigned bytes, bool write) const;
  uint32_t peripheralWord(uint32_t addr, bool& ok);

  Simulation& sim_;
  gdb::Connection conn_;
  gdb::Stub stub_;
  bool attached_ = false;
  bool halting_ = false;   // a stop waits for the next instruction
  gdb::Stop haltWhy_;
  bool watchHit_ = false;
  gdb::Stop watchWhy_;
  bool owesReply_ = false; // GDB waits for a stop reply
  bool holding_ = false;   // serving GDB with the core stopped
  bool ended_ = false;     // the run is over; GDB may only look
  std::string endReply_;
  std::vector<uint32_t> breakpoints_;
  std::vector<Watch> watches_;
  int pollSlot_ = -1;
  bool probeFailed_ = false;
};

}  // namespace sim::frontend
