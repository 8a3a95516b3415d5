// One run of a firmware image on the simulated board, as lpc-sim does it:
// the ARMv4T core on the LPC2103 and the board, the stop conditions, the
// fault checks and the figures that go into the statistics.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/system.h"
#include "sim/chip/core.h"
#include "sim/cpu/elf.h"
#include "sim/cpu/profiler.h"
#include "sim/frontend/live.h"
#include "sim/frontend/options.h"
#include "sim/frontend/wav.h"

namespace sim::frontend {

enum class Outcome { TimeUp, TextSeen, TextNeverCame, Fault, Stopped };

// Exit statuses of lpc-sim.
inline constexpr int kExitOk = 0, kExitUsage = 2, kExitBadImage = 3, kExitFault = 4,
                     kExitNoText = 5;

// A mode's slice of the stack area, from the image's link symbols.
struct StackSlice {
  unsigned mode;
  const char* name;
  uint32_t top, bottom;  // bottom inclusive, top exclusive
};

struct Underrun {
  Cycle at;         // first stale slot of the stretch
  uint32_t frames;  // stale slots in a row
};

// A --fault option, placed on the timeline once the clock plan reaches `from`.
struct FaultSpec {
  CardFault fault;
  double from = 0, until = -1;  // seconds; until < 0: for good
};

// Parses one --fault SPEC; returns an error message, empty on success.
std::string parseFault(const std::string& spec, FaultSpec& out);

struct HeapSnapshot {
  Cycle at;
  std::string line;        // the console line that triggered it
  unsigned freeBlocks = 0;
  unsigned largest = 0;    // largest free block, header included
  unsigned usedBlocks = 0;
  uint64_t busy = 0;       // the CPU share's busy cycles so far (with the profile)
};

// The cycles the CPU share counts as work, from the function profile.
uint64_t busyCycles(const std::vector<cpu::FunctionStats>& fns);

class GdbSession;

class Simulation {
 public:
  explicit Simulation(const Options& options);
  ~Simulation();

  // Loads the image (and symbols), inserts the card and sets up the board;
  // returns 0, or the exit status with the message in `error`.
  int prepare(std::string& error);
  Outcome run();
  // Ends the run at the next front-end tick as a time limit would, outputs
  // written; safe in a signal handler. run() then returns Stopped.
  void stop(int signal) { stopSignal_ = signal; }
  int stopSignal() const { return stopSignal_; }

  // What the fault was, with PC, mode and registers, for standard error.
  const std::string& faultReport() const { return fault_; }
  std::string statsJson() const;

  System& system() { return *system_; }
  cpu::Core<Lpc2103>& core() { return *core_; }
  const cpu::Elf* symbols() const { return elf_ ? elf_.get() : nullptr; }

 private:
  // The debugger drives the run from the core's hooks and shares them.
  friend class GdbSession;
  using Core = cpu::Core<Lpc2103>;
  static void onIrq(void* ctx, bool level);
  static void onFiq(void* ctx, bool level);
  static void onConsole(void* ctx, uint8_t byte, Cycle at);
  static void onException(void* ctx, cpu::Exception kind, uint32_t addr, unsigned mode);
  static void onSelfBranch(void* ctx, uint32_t pc);
  static void onUnmapped(void* ctx, const Lpc2103::Unmapped& access);
  static void onWatch(void* ctx, uint32_t pc, uint32_t addr, unsigned bytes, bool write,
                      uint32_t value);
  static void onTrace(void* ctx, uint32_t pc, uint32_t opcode, bool thumb);
  static void onAccess(void* ctx, uint32_t addr, unsigned bytes, bool write, uint32_t value,
                       Cycle at);
  static void onTick(void* ctx, Cycle when);
  static void onAudio(void* ctx, int16_t sample, Cycle when);
  static uint32_t probePc(void* ctx);

  bool loadImage(std::string& error);
  void setUpStacks();
  void setUpRingWatch();
  void armRing();
  void watchRing();
  void raiseFault(const std::string& what);
  void checkStacks();
  HeapSnapshot snapshotHeap() const;
  uint32_t ramWord(uint32_t addr) const;
  uint16_t ramHalf(uint32_t addr) const;
  std::string registers() const;
  std::string codeAt(uint32_t pc) const;
  void writeOutputs();

  Options options_;
  std::unique_ptr<System> system_;
  std::unique_ptr<Core> core_;
  std::unique_ptr<cpu::Elf> elf_;
  std::unique_ptr<cpu::Profiler> profiler_;
  WavWriter wav_;
  Live live_;
  std::FILE* console_ = nullptr;
  std::FILE* trace_ = nullptr;

  // stop conditions
  volatile std::sig_atomic_t stopSignal_ = 0;
  Cycle endCycle_ = kNever;
  int tickSlot_ = -1;
  bool textSeen_ = false;
  std::string consoleTail_;   // enough of the console to match --until
  std::string consoleLine_;   // the line being printed, for heap snapshots
  uint64_t consoleBytes_ = 0;

  // faults
  bool faulted_ = false;
  std::string fault_;
  bool exceptionTaken_ = false;
  cpu::Exception lastException_ = cpu::Exception::Reset;
  uint32_t lastExceptionAddr_ = 0;
  std::vector<StackSlice> slices_;

  // ring underruns
  uint32_t symAudioBuffer_ = 0, symPlayPtr_ = 0, symMixPtr_ = 0, symAudioSize_ = 0;
  uint32_t isrStart_ = 0, isrEnd_ = 0;
  uint32_t ringBase_ = 0, ringSlots_ = 0;
  // Per ring slot, since the sample interrupt last sent it.
  enum SlotState : uint8_t { kUnfilled, kFilled, kSent, kLateAdd };
  std::vector<uint8_t> filled_;
  // Per ring slot: the producer's mix pointer has passed it since its last
  // write (the first after a send): the slot is final. Kept for producers
  // that publish (the MOD player's iMixPtr) since the last restart.
  std::vector<uint8_t> published_;
  std::vector<Cycle> sentAt_;  // when the interrupt last sent each slot
  bool publishes_ = false;
  uint32_t mixPtr_ = 0;
  void countStale(Cycle at);
  void onSlotWrite(uint32_t slot);
  void onProducerPointer(uint32_t addr, uint32_t value);
  std::vector<Underrun> underruns_;
  uint64_t staleSlots_ = 0;
  Cycle lastStale_ = 0;
  bool keptStretch_ = false;  // the last stale slot's stretch is one of underruns_

  std::vector<FaultSpec> faults_;
  std::vector<HeapSnapshot> heap_;
  // Taken as a line's first byte leaves the UART: by the time a whole
  // "Playing file" line has gone out, the player has already taken its buffers.
  HeapSnapshot lineStartHeap_{};
  uint32_t symHeapBegin_ = 0;
};

}  // namespace sim::frontend
