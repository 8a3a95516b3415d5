#include "sim/frontend/gdb_session.h"

#include <algorithm>
#include <cstdio>

#include "sim/cpu/core_impl.h"

namespace sim::frontend {
namespace {

constexpr uint32_t kRamBase = Lpc2103::kRamBase;
constexpr uint32_t kRamEnd = Lpc2103::kRamBase + Lpc2103::kRamSize;
constexpr uint32_t kPeripheralBase = Lpc2103::kVpbBase;
// How often, in CPU clocks, a running core looks for GDB's interrupt byte:
// about a millisecond of simulated time at the player's clock.
constexpr Cycle kPollCycles = 65536;

bool overlaps(uint32_t addr, unsigned bytes, uint32_t lo, uint32_t hi) {
  return addr <= hi && addr + bytes - 1 >= lo;
}

std::string hex32(uint32_t v) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

}  // namespace

bool GdbSession::listen(int port, std::string& error) {
  if (!conn_.listen(static_cast<uint16_t>(port), error)) return false;
  std::fprintf(stderr, "lpc-sim: waiting for GDB on 127.0.0.1:%u\n", conn_.port());
  std::fflush(stderr);
  return true;
}

bool GdbSession::attach(std::string& error) {
  if (!conn_.accept()) {
    error = "GDB did not connect";
    return false;
  }
  Core& core = *sim_.core_;
  core.setBreakHook(&GdbSession::onBreak, this);
  core.setWatchHook(&GdbSession::onWatch, this);
  Scheduler& sched = sim_.system_->scheduler();
  pollSlot_ = sched.add(&GdbSession::onPoll, this);
  sched.schedule(pollSlot_, kPollCycles);
  attached_ = true;
  haltSoon({});  // GDB finds the core stopped at the reset vector
  return true;
}

void GdbSession::onBreak(void* ctx, uint32_t) {
  auto* g = static_cast<GdbSession*>(ctx);
  if (!g->attached_) return;
  g->letGo(g->hold({}));
}

void GdbSession::onTrace(void* ctx, uint32_t pc, uint32_t opcode, bool thumb) {
  auto* g = static_cast<GdbSession*>(ctx);
  if (!g->halting_) {
    if (g->sim_.trace_) Simulation::onTrace(&g->sim_, pc, opcode, thumb);
    return;
  }
  g->halting_ = false;
  g->takeTraceHook(false);
  g->letGo(g->hold(g->haltWhy_));
  // The core would otherwise run the instruction it prepared before the
  // hold, which GDB may have stepped past or moved.
  g->sim_.core_->stop();
}

void GdbSession::onWatch(void* ctx, uint32_t pc, uint32_t addr, unsigned bytes, bool write,
                         uint32_t value) {
  auto* g = static_cast<GdbSession*>(ctx);
  Simulation& s = g->sim_;
  if (g->forRing(addr, bytes, write)) {
    bool rearms = addr < s.ringBase_ || addr >= s.ringBase_ + 2 * s.ringSlots_;
    Simulation::onWatch(&s, pc, addr, bytes, write, value);
    if (rearms) g->rearmWatches();  // the run's re-arming dropped ours
  }
  for (const Watch& w : g->watches_) {
    bool kind = w.kind == gdb::Point::Access || (w.kind == gdb::Point::Write) == write;
    if (!kind || !overlaps(addr, bytes, w.lo, w.hi)) continue;
    gdb::Stop stop;
    stop.kind = gdb::Stop::Kind::Watch;
    stop.watch = w.kind;
    stop.addr = std::max(addr, w.lo);
    // The access has happened, the instruction may not have finished:
    // stop at the next boundary.
    if (g->holding_) {
      g->watchHit_ = true;
      g->watchWhy_ = stop;
    } else {
      g->haltSoon(stop);
    }
    return;
  }
}

void GdbSession::onPoll(void* ctx, Cycle when) {
  auto* g = static_cast<GdbSession*>(ctx);
  if (!g->attached_) return;
  if (g->conn_.interruptRequested()) {
    gdb::Stop stop;
    stop.signal = gdb::kSigInt;
    g->haltSoon(stop);
  } else if (!g->conn_.connected()) {
    g->letGo(Resume::Kill);  // GDB went away while the core ran
    return;
  }
  g->sim_.system_->scheduler().schedule(g->pollSlot_, when + kPollCycles);
}

void GdbSession::onProbeUnmapped(void* ctx, const Lpc2103::Unmapped&) {
  static_cast<GdbSession*>(ctx)->probeFailed_ = true;
}

bool GdbSession::forRing(uint32_t addr, unsigned bytes, bool write) const {
  const Simulation& s = sim_;
  if (s.isrStart_ == 0) return false;
  if (write && overlaps(addr, bytes, s.symAudioBuffer_, s.symAudioBuffer_ + 4)) return true;
  if (write && overlaps(addr, bytes, s.symAudioSize_, s.symAudioSize_ + 2)) return true;
  return s.ringSlots_ > 0 && overlaps(addr, bytes, s.ringBase_, s.ringBase_ + 2 * s.ringSlots_);
}

void GdbSession::rearmWatches() {
  for (const Watch& w : watches_)
    sim_.core_->addWatchpoint(w.lo, w.hi, w.kind != gdb::Point::Write, w.kind != gdb::Point::Read);
}

void GdbSession::haltSoon(const gdb::Stop& why) {
  if (halting_) return;
  halting_ = true;
  haltWhy_ = why;
  takeTraceHook(true);
}

void GdbSession::takeTraceHook(bool mine) {
  Core& core = *sim_.core_;
  if (mine) core.setTraceHook(&GdbSession::onTrace, this);
  else if (sim_.trace_) core.setTraceHook(&Simulation::onTrace, &sim_);
  else core.setTraceHook(nullptr, nullptr);
}

bool GdbSession::runEnded() const {
  return sim_.faulted_ || sim_.textSeen_ || sim_.endCycle_ != kNever;
}

bool GdbSession::stepOnce() {
  Core& core = *sim_.core_;
  Scheduler& sched = sim_.system_->scheduler();
  core.step();
  if (core.cycles() >= sched.deadline()) sched.runDue(core.cycles());
  return !runEnded();
}

GdbSession::Resume GdbSession::hold(const gdb::Stop& why) {
  holding_ = true;
  std::string reply = stub_.stopReply(why);
  if (owesReply_) {
    conn_.send(reply);
    owesReply_ = false;
  }
  for (;;) {
    std::string packet;
    if (!conn_.receive(packet)) {
      holding_ = false;
      return Resume::Kill;
    }
    gdb::Response r = stub_.handle(packet);
    for (const std::string& line : r.console) conn_.send(line);
    switch (r.action) {
      case gdb::Action::Reply:
        conn_.send(r.reply);
        break;
      case gdb::Action::NoAck:
        conn_.send(r.reply);
        conn_.setNoAck();
        break;
      case gdb::Action::Continue:
        if (ended_) {
          conn_.send(endReply_);
          break;
        }
        owesReply_ = true;
        holding_ = false;
        return Resume::Continue;
      case gdb::Action::Step: {
        if (ended_) {
          conn_.send(endReply_);
          break;
        }
        owesReply_ = true;
        if (!stepOnce()) {
          holding_ = false;
          return Resume::Continue;  // the run is over; finish() answers
        }
        gdb::Stop stop;
        if (watchHit_) stop = watchWhy_;
        watchHit_ = false;
        conn_.send(stub_.stopReply(stop));
        owesReply_ = false;
        break;
      }
      case gdb::Action::Kill:
        if (!r.reply.empty()) conn_.send(r.reply);
        holding_ = false;
        return Resume::Kill;
      case gdb::Action::Detach:
        conn_.send(r.reply);
        holding_ = false;
        return Resume::Detach;
    }
  }
}

void GdbSession::letGo(Resume how) {
  if (how == Resume::Continue) return;
  Core& core = *sim_.core_;
  for (uint32_t a : breakpoints_) core.removeBreakpoint(a);
  breakpoints_.clear();
  if (!watches_.empty()) {
    watches_.clear();
    core.clearWatchpoints();
    if (sim_.isrStart_ != 0) sim_.armRing();
  }
  core.setBreakHook(nullptr, nullptr);
  if (sim_.isrStart_ != 0) core.setWatchHook(&Simulation::onWatch, &sim_);
  else core.setWatchHook(nullptr, nullptr);
  halting_ = false;
  takeTraceHook(false);
  sim_.system_->scheduler().cancel(pollSlot_);
  attached_ = false;
  conn_.close();
  if (how == Resume::Kill && !ended_) {
    // Killing the program ends the run as the time limit would.
    sim_.endCycle_ = core.cycles();
    core.stop();
  }
}

void GdbSession::finish(Outcome outcome) {
  if (!attached_) return;
  ended_ = true;
  gdb::Stop end;
  if (outcome == Outcome::Fault) {
    end.signal = gdb::kSigSegv;
    endReply_ = "X0b";
  } else {
    end.kind = gdb::Stop::Kind::Exited;
    endReply_ = "W00";
  }
  letGo(hold(end));
}

uint32_t GdbSession::readRegister(const gdb::Register& r) {
  const Core& core = *sim_.core_;
  if (r.mode == 0) return r.index == gdb::kCpsr ? core.cpsr() : core.reg(r.index);
  if (r.index == gdb::kSpsr) return core.bankedSpsr(r.mode);
  return core.bankedReg(r.mode, r.index);
}

void GdbSession::writeRegister(const gdb::Register& r, uint32_t value) {
  Core& core = *sim_.core_;
  if (r.mode == 0) {
    if (r.index == gdb::kCpsr) core.setCpsr(value);
    else core.setReg(r.index, value);
  } else if (r.index == gdb::kSpsr) {
    // The core writes only the current mode's SPSR.
    if (r.mode == core.mode()) core.setSpsr(value);
  } else {
    core.setBankedReg(r.mode, r.index, value);
  }
}

uint32_t GdbSession::peripheralWord(uint32_t addr, bool& ok) {
  Lpc2103& chip = sim_.system_->chip();
  // A real read, as a JTAG probe makes it (a FIFO pops), but one that
  // nothing decodes is GDB's error, not the firmware's fault.
  probeFailed_ = false;
  chip.setUnmappedHandler(&GdbSession::onProbeUnmapped, this);
  uint64_t now = sim_.core_->cycles();
  uint32_t v = chip.read(addr, 4, false, now);
  chip.fault = false;
  chip.setUnmappedHandler(&Simulation::onUnmapped, &sim_);
  ok = !probeFailed_;
  return v;
}

bool GdbSession::readMemory(uint32_t addr, uint8_t* out, size_t n) {
  Lpc2103& chip = sim_.system_->chip();
  unsigned memmap = chip.scb().memmap();
  uint32_t wordAddr = 1;  // none yet
  uint32_t word = 0;
  for (size_t i = 0; i < n; ++i) {
    uint32_t a = addr + static_cast<uint32_t>(i);
    if (a >= kRamBase && a < kRamEnd) out[i] = chip.ram()[a - kRamBase];
    else if (a < 0x40 && memmap == 2) out[i] = chip.ram()[a];
    else if (a < 0x40 && memmap != 1) return false;  // the boot block is not modelled
    else if (a < Lpc2103::kFlashSize) out[i] = chip.flash()[a];
    else if (a >= kPeripheralBase) {
      if ((a & ~3u) != wordAddr) {
        bool ok = false;
        wordAddr = a & ~3u;
        word = peripheralWord(wordAddr, ok);
        if (!ok) return false;
      }
      out[i] = static_cast<uint8_t>(word >> (8 * (a & 3)));
    } else {
      return false;
    }
  }
  return true;
}

bool GdbSession::writeMemory(uint32_t addr, const uint8_t* in, size_t n) {
  Lpc2103& chip = sim_.system_->chip();
  unsigned memmap = chip.scb().memmap();
  if (addr >= kPeripheralBase) {
    if (addr % 4 != 0 || n % 4 != 0) return false;
    for (size_t i = 0; i < n; i += 4) {
      uint64_t now = sim_.core_->cycles();
      chip.write(addr + static_cast<uint32_t>(i), 4,
                 in[i] | in[i + 1] << 8 | in[i + 2] << 16 | uint32_t{in[i + 3]} << 24, false, now);
    }
    return true;
  }
  for (size_t i = 0; i < n; ++i) {
    uint32_t a = addr + static_cast<uint32_t>(i);
    if (a >= kRamBase && a < kRamEnd) chip.ram()[a - kRamBase] = in[i];
    else if (a < 0x40 && memmap == 2) chip.ram()[a] = in[i];
    else if (a < Lpc2103::kFlashSize) chip.flash()[a] = in[i];  // as a debugger's flash loader would
    else return false;
  }
  return true;
}

bool GdbSession::insertPoint(gdb::Point kind, uint32_t addr, uint32_t length) {
  Core& core = *sim_.core_;
  if (kind == gdb::Point::Software || kind == gdb::Point::Hardware) {
    if (!core.addBreakpoint(addr)) return false;
    breakpoints_.push_back(addr);
    return true;
  }
  Watch w{addr, addr + std::max<uint32_t>(length, 1) - 1, kind};
  if (!core.addWatchpoint(w.lo, w.hi, kind != gdb::Point::Write, kind != gdb::Point::Read))
    return false;
  watches_.push_back(w);
  return true;
}

bool GdbSession::removePoint(gdb::Point kind, uint32_t addr, uint32_t length) {
  Core& core = *sim_.core_;
  if (kind == gdb::Point::Software || kind == gdb::Point::Hardware) {
    auto it = std::find(breakpoints_.begin(), breakpoints_.end(), addr);
    if (it == breakpoints_.end()) return true;
    breakpoints_.erase(it);
    if (std::find(breakpoints_.begin(), breakpoints_.end(), addr) == breakpoints_.end())
      core.removeBreakpoint(addr);
    return true;
  }
  uint32_t hi = addr + std::max<uint32_t>(length, 1) - 1;
  auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watch& w) {
    return w.lo == addr && w.hi == hi && w.kind == kind;
  });
  if (it == watches_.end()) return true;
  watches_.erase(it);
  // The core's table has no single removal: rebuild it, the run's own
  // ring watch first, without resetting what that watch has learnt.
  if (sim_.isrStart_ != 0) sim_.watchRing();
  else core.clearWatchpoints();
  rearmWatches();
  return true;
}

std::string GdbSession::monitor(const std::string& command) {
  Core& core = *sim_.core_;
  if (command == "reset") {
    core.reset();
    return "core reset: PC 0, Supervisor mode, ARM state; the peripherals keep their state.\n"
           "Run `flushregs` so that GDB reads the registers afresh.\n";
  }
  if (command == "stats") return sim_.statsJson();
  if (command == "time") {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.6f s simulated, %llu cycles, %llu instructions\n",
                  sim_.system_->secondsAt(core.cycles()),
                  static_cast<unsigned long long>(core.cycles()),
                  static_cast<unsigned long long>(core.instructions()));
    return buf;
  }
  if (command == "banked") {
    std::string out = std::string("mode ") + cpu::modeName(core.mode()) + (core.thumb() ? " thumb" : " arm") +
                      "  cpsr " + hex32(core.cpsr()) + "\n";
    const unsigned modes[] = {cpu::kSystem, cpu::kFiq, cpu::kIrq, cpu::kSupervisor, cpu::kAbort,
                              cpu::kUndefined};
    for (unsigned m : modes) {
      out += std::string(cpu::modeName(m)) + ": sp " + hex32(core.bankedReg(m, 13)) + "  lr " +
             hex32(core.bankedReg(m, 14));
      if (m != cpu::kSystem) out += "  spsr " + hex32(core.bankedSpsr(m));
      out += "\n";
    }
    return out;
  }
  return "monitor commands: reset, stats, time, banked, help\n";
}

}  // namespace sim::frontend
