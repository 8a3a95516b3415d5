#include "sim/frontend/simulation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/cpu/core_impl.h"
#include "sim/cpu/image.h"
#include "sim/frontend/json.h"

namespace sim::frontend {
namespace {

// Front-end bookkeeping (stop time, console input, presses) runs on this
// period of simulated time.
constexpr double kTickSeconds = 1e-3;
constexpr size_t kKeepUnderruns = 16;
constexpr uint32_t kRamBase = Lpc2103::kRamBase;
constexpr uint32_t kRamEnd = Lpc2103::kRamBase + Lpc2103::kRamSize;

std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

}  // namespace

Simulation::Simulation(const Options& options) : options_(options) {}

Simulation::~Simulation() {
  if (console_ && console_ != stdout) std::fclose(console_);
  if (trace_ && trace_ != stderr) std::fclose(trace_);
}

bool Simulation::loadImage(std::string& error) {
  std::vector<uint8_t> bytes;
  if (!cpu::readFile(options_.image, bytes)) {
    error = options_.image + ": cannot read the image";
    return false;
  }
  std::vector<cpu::Segment> segments;
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "\x7f" "ELF", 4) == 0) {
    elf_ = std::make_unique<cpu::Elf>();
    if (!elf_->parse(bytes, error)) {
      error = options_.image + ": " + error;
      return false;
    }
    segments = elf_->segments();
  } else {
    size_t first = 0;
    while (first < bytes.size() && std::isspace(bytes[first])) ++first;
    if (first < bytes.size() && bytes[first] == ':') {
      std::string text(bytes.begin(), bytes.end());
      if (!cpu::parseIntelHex(text, segments, error)) {
        error = options_.image + ": " + error;
        return false;
      }
    } else {
      segments.push_back({0, bytes});
    }
  }
  if (!options_.symbols.empty()) {
    elf_ = std::make_unique<cpu::Elf>();
    if (!elf_->load(options_.symbols, error)) {
      error = options_.symbols + ": " + error;
      return false;
    }
  }
  std::vector<uint8_t> flash;
  cpu::flatten(segments, 0, Lpc2103::kFlashSize, flash);
  if (!system_->loadImage(flash)) {
    error = options_.image +
            ": the eight vector words do not sum to 0; the boot loader does not start it";
    return false;
  }
  return true;
}

int Simulation::prepare(std::string& error) {
  for (const std::string& spec : options_.faults) {
    FaultSpec f;
    error = parseFault(spec, f);
    if (!error.empty()) return kExitUsage;
    faults_.push_back(f);
  }
  System::Options so;
  so.seed = options_.seed;
  if (options_.batteryVolts) so.batteryVolts = *options_.batteryVolts;
  if (options_.batteryRaw) so.batteryRaw = *options_.batteryRaw;
  so.keepAudio = false;  // streamed to the WAV writer instead
  system_ = std::make_unique<System>(so);
  if (!loadImage(error)) return kExitBadImage;
  if (!options_.card.empty()) {
    SdCard::Options co;
    co.type = options_.sdhc ? CardType::Sdhc : CardType::Sdsc;
    if (options_.cardLatencyUs) co.latencyMicros = *options_.cardLatencyUs;
    if (!system_->insertCard(options_.card, co, error)) {
      error = options_.card + ": " + error;
      return kExitUsage;
    }
  }

  core_ = std::make_unique<Core>(system_->chip());
  system_->setIrqOutput(&Simulation::onIrq, this);
  system_->setFiqOutput(&Simulation::onFiq, this);
  system_->setConsoleSink(&Simulation::onConsole, this);
  system_->chip().setUnmappedHandler(&Simulation::onUnmapped, this);
  system_->chip().setPcProbe(&Simulation::probePc, this);
  core_->setExceptionHook(&Simulation::onException, this);
  core_->setSelfBranchHook(&Simulation::onSelfBranch, this);

  if (!live_.open(options_, error)) return kExitUsage;
  if (options_.console.empty()) console_ = stdout;
  else if (!(console_ = std::fopen(options_.console.c_str(), "wb"))) {
    error = options_.console + ": cannot write the console file";
    return kExitUsage;
  }
  if (!options_.wav.empty() && !wav_.open(options_.wav, 44100)) {
    error = options_.wav + ": cannot write the WAV file";
    return kExitUsage;
  }
  if (wav_.isOpen()) system_->setAudioSink(&Simulation::onAudio, this);
  if (options_.traceInstructions || options_.traceIo) {
    trace_ = options_.traceFile.empty() ? stderr : std::fopen(options_.traceFile.c_str(), "w");
    if (!trace_) {
      error = options_.traceFile + ": cannot write the trace";
      return kExitUsage;
    }
    if (options_.traceInstructions) core_->setTraceHook(&Simulation::onTrace, this);
    if (options_.traceIo) system_->chip().setAccessTrace(&Simulation::onAccess, this);
  }

  if (elf_) {
    // The stack check runs on every run; the function profile and the ring
    // watch cost a fifth of the speed and feed only the statistics, which
    // --stats and the debugger's monitor ask for.
    const bool figures = !options_.stats.empty() || options_.gdbPort >= 0;
    profiler_ = std::make_unique<cpu::Profiler>(elf_->functions());
    profiler_->setStackWindow(kRamBase, kRamEnd);
    core_->attachProfiler(profiler_.get(), figures ? Core::Profile::Functions : Core::Profile::StackOnly);
    setUpStacks();
    if (figures) setUpRingWatch();
    if (const cpu::Symbol* s = elf_->byName("fw::pHeapBegin")) symHeapBegin_ = s->start();
  }

  tickSlot_ = system_->scheduler().add(&Simulation::onTick, this);
  return 0;
}

void Simulation::onAudio(void* ctx, int16_t sample, Cycle) {
  static_cast<Simulation*>(ctx)->wav_.write(sample);
}

void Simulation::setUpStacks() {
  const cpu::Symbol* top = elf_->byName("_stack");
  if (!top) return;
  // The slices are carved from _stack downwards in this order; System mode
  // has the rest of the stack area, down to the end of static data.
  struct Carve { unsigned mode; const char* name; uint32_t size; };
  const Carve carve[] = {{cpu::kUndefined, "und", 4}, {cpu::kAbort, "abt", 4},
                         {cpu::kFiq, "fiq", 32},      {cpu::kIrq, "irq", 32},
                         {cpu::kSupervisor, "svc", 4}};
  uint32_t t = top->start();
  for (const Carve& c : carve) {
    slices_.push_back({c.mode, c.name, t, t - c.size});
    t -= c.size;
  }
  const cpu::Symbol* bottom = elf_->byName("STATIC_RAM_END");
  slices_.push_back({cpu::kSystem, "sys", t, bottom ? bottom->start() : top->start() - 512});
}

// The firmware's ring record: its buffer pointer, the play and mix pointers
// 4 and 8 bytes on, its size 12 bytes on.
void Simulation::setUpRingWatch() {
  const cpu::Symbol* ring = elf_->byName("audioRing");
  const cpu::Symbol* isr = elf_->byName("DAC_ISR");
  if (!ring || !isr) return;
  symAudioBuffer_ = ring->start();
  symPlayPtr_ = ring->start() + 4;
  symMixPtr_ = ring->start() + 8;
  symAudioSize_ = ring->start() + 12;
  isrStart_ = isr->start();
  isrEnd_ = isr->start() + std::max<uint32_t>(isr->size, 4);
  core_->setWatchHook(&Simulation::onWatch, this);
  armRing();
}

// Follows the ring pointer and length: a new ring starts with no slot filled.
void Simulation::armRing() {
  uint32_t base = ramWord(symAudioBuffer_), slots = ramHalf(symAudioSize_);
  if (base == ringBase_ && slots == ringSlots_ && !filled_.empty()) return;
  ringBase_ = base;
  ringSlots_ = slots;
  filled_.assign(ringSlots_, kUnfilled);
  published_.assign(ringSlots_, 1);
  sentAt_.assign(ringSlots_, 0);
  publishes_ = false;
  watchRing();
}

// Watches the ring record (pointer, play and mix pointers, length) and the
// ring it describes (the core's watch ranges are inclusive).
void Simulation::watchRing() {
  core_->clearWatchpoints();
  core_->addWatchpoint(symAudioBuffer_, symAudioSize_ + 1, false, true);
  if (ringBase_ >= kRamBase && ringBase_ + 2 * ringSlots_ <= kRamEnd && ringSlots_ > 0)
    core_->addWatchpoint(ringBase_, ringBase_ + 2 * ringSlots_ - 1, true, true);
}

uint32_t Simulation::ramWord(uint32_t addr) const {
  if (addr < kRamBase || addr + 4 > kRamEnd) return 0;
  uint32_t v;
  std::memcpy(&v, system_->chip().ram() + (addr - kRamBase), 4);
  return v;
}

uint16_t Simulation::ramHalf(uint32_t addr) const {
  if (addr < kRamBase || addr + 2 > kRamEnd) return 0;
  uint16_t v;
  std::memcpy(&v, system_->chip().ram() + (addr - kRamBase), 2);
  return v;
}

void Simulation::onWatch(void* ctx, uint32_t pc, uint32_t addr, unsigned bytes, bool write,
                         uint32_t value) {
  auto* s = static_cast<Simulation*>(ctx);
  if (addr < s->ringBase_ || addr >= s->ringBase_ + 2 * s->ringSlots_) {
    if (addr == s->symPlayPtr_ || addr == s->symMixPtr_) {
      if (pc < s->isrStart_ || pc >= s->isrEnd_) s->onProducerPointer(addr, value);
    } else {
      s->armRing();  // audioRing.audioBuffer or audioRing.audioSize changed
    }
    return;
  }
  uint32_t slot = (addr - s->ringBase_) / 2;
  if (write) {
    for (unsigned i = 0; i < std::max(1u, bytes / 2) && slot + i < s->ringSlots_; ++i) s->onSlotWrite(slot + i);
    return;
  }
  if (pc < s->isrStart_ || pc >= s->isrEnd_) return;
  // The sample interrupt sends this slot: it must have been refilled since
  // the interrupt last sent it, and by a pass that has finished with it.
  const Cycle now = s->core_->cycles();
  if (s->filled_[slot] != kFilled) s->countStale(now);
  s->filled_[slot] = kSent;
  s->sentAt_[slot] = now;
}

// A write to a slot the interrupt has sent starts its next round, unless the
// pass that wrote it before the send has not published it yet: then that
// pass is still adding channels into a frame already sent.
void Simulation::onSlotWrite(uint32_t slot) {
  uint8_t& state = filled_[slot];
  if (state != kSent && state != kLateAdd) {
    state = kFilled;
  } else if (published_[slot] || !publishes_) {
    state = kFilled;
    published_[slot] = 0;
  } else if (state == kSent) {
    state = kLateAdd;
    countStale(sentAt_[slot]);  // the frame went out when it was sent
  }
}

// The producer (not the sample interrupt) writing the play pointer starts
// the ring over: whatever it holds counts as final. Writing the mix pointer
// publishes the slots it moves over.
void Simulation::onProducerPointer(uint32_t addr, uint32_t value) {
  if (ringSlots_ == 0) return;
  if (addr == symPlayPtr_) {
    published_.assign(ringSlots_, 1);
    publishes_ = false;
    return;
  }
  const uint32_t to = value < ringSlots_ ? value : 0;
  for (uint32_t i = mixPtr_ % ringSlots_; i != to; i = (i + 1) % ringSlots_) published_[i] = 1;
  mixPtr_ = to;
  publishes_ = true;
}

// One stale slot, sent at `at`; slots sent within two frames of the last
// one extend its stretch. Past the kept stretches only the total grows: the
// last kept one does not take in the stretches after it.
void Simulation::countStale(Cycle at) {
  ++staleSlots_;
  const bool joins = !underruns_.empty() && at >= lastStale_ && at - lastStale_ < 2 * 1536;
  if (!joins) {
    keptStretch_ = underruns_.size() < kKeepUnderruns;
    if (keptStretch_) underruns_.push_back({at, 0});
  }
  if (keptStretch_) ++underruns_.back().frames;
  lastStale_ = at;
}

void Simulation::onIrq(void* ctx, bool level) { static_cast<Simulation*>(ctx)->core_->setIrq(level); }
void Simulation::onFiq(void* ctx, bool level) { static_cast<Simulation*>(ctx)->core_->setFiq(level); }
uint32_t Simulation::probePc(void* ctx) { return static_cast<Simulation*>(ctx)->core_->executingPc(); }

void Simulation::onConsole(void* ctx, uint8_t byte, Cycle) {
  auto* s = static_cast<Simulation*>(ctx);
  if (s->live_.ownsOutput()) s->live_.put(byte);
  else std::fputc(byte, s->console_);
  if (s->console_ == stdout) std::fflush(stdout);
  ++s->consoleBytes_;
  if (byte == '\n' || byte == '\r') {
    if (s->consoleLine_.rfind("Playing file", 0) == 0) {
      s->lineStartHeap_.line = s->consoleLine_;
      s->heap_.push_back(s->lineStartHeap_);
    }
    s->consoleLine_.clear();
  } else {
    if (s->consoleLine_.empty()) {
      s->lineStartHeap_ = s->snapshotHeap();
      if (s->profiler_) s->lineStartHeap_.busy = busyCycles(s->profiler_->stats(s->lineStartHeap_.at));
    }
    if (s->consoleLine_.size() < 256) s->consoleLine_ += static_cast<char>(byte);
  }
  const std::string& until = s->options_.until;
  if (until.empty() || s->textSeen_) return;
  s->consoleTail_ += static_cast<char>(byte);
  if (s->consoleTail_.size() > 2 * until.size() + 64)
    s->consoleTail_.erase(0, s->consoleTail_.size() - until.size());
  if (s->consoleTail_.find(until) != std::string::npos) {
    s->textSeen_ = true;
    s->core_->stop();
  }
}

// Walks the heap's in-band headers as the allocator lays them out.
HeapSnapshot Simulation::snapshotHeap() const {
  HeapSnapshot snap{core_->cycles(), {}};
  uint32_t p = symHeapBegin_ ? ramWord(symHeapBegin_) : 0;
  for (unsigned guard = 0; p >= kRamBase && p < kRamEnd && guard < 4096; ++guard) {
    uint16_t h = ramHalf(p);
    unsigned size = h & 0x7FFF;
    if (size < 2) break;
    if (h & 0x8000) ++snap.usedBlocks;
    else {
      ++snap.freeBlocks;
      snap.largest = std::max(snap.largest, size);
    }
    p += size;
  }
  return snap;
}

void Simulation::onException(void* ctx, cpu::Exception kind, uint32_t addr, unsigned) {
  auto* s = static_cast<Simulation*>(ctx);
  if (kind == cpu::Exception::Reset || kind == cpu::Exception::Irq) return;
  s->exceptionTaken_ = true;
  s->lastException_ = kind;
  s->lastExceptionAddr_ = addr;
}

// A branch to itself outside System and User mode is a handler that parked:
// for the player every such exception is a fault. An image whose handler
// returns simply runs on.
void Simulation::onSelfBranch(void* ctx, uint32_t pc) {
  auto* s = static_cast<Simulation*>(ctx);
  unsigned mode = s->core_->mode();
  if (mode == cpu::kSystem || mode == cpu::kUser) return;
  if (mode == cpu::kSupervisor && !s->exceptionTaken_) return;  // still in the reset code
  std::string what = mode == cpu::kIrq ? std::string("stray interrupt")
                                        : std::string(cpu::exceptionName(s->lastException_)) +
                                              " at " + hex32(s->lastExceptionAddr_);
  s->raiseFault(what + "; the handler parked at " + s->codeAt(pc));
}

void Simulation::onUnmapped(void* ctx, const Lpc2103::Unmapped& a) {
  auto* s = static_cast<Simulation*>(ctx);
  s->raiseFault(std::string(a.fetch ? "instruction fetch" : a.write ? "write" : "read") +
                " of " + std::to_string(a.bytes) + " bytes at " + hex32(a.addr) +
                ", which no peripheral decodes (PC " + s->codeAt(a.pc) + ")");
}

void Simulation::raiseFault(const std::string& what) {
  if (faulted_) return;
  faulted_ = true;
  char when[32];
  std::snprintf(when, sizeof when, "%.6f", system_->secondsAt(core_->cycles()));
  fault_ = "lpc-sim: firmware fault at " + std::string(when) + " s: " + what + "\n" + registers();
  core_->stop();
}

// A code address, with the function it lies in when the image has symbols.
std::string Simulation::codeAt(uint32_t pc) const {
  const cpu::Symbol* f = elf_ ? elf_->byAddress(pc) : nullptr;
  return f ? hex32(pc) + " in " + f->name : hex32(pc);
}

std::string Simulation::registers() const {
  std::string out;
  char buf[64];
  std::snprintf(buf, sizeof buf, "  pc %08X  mode %s  %s  cpsr %08X\n", core_->executingPc(),
                cpu::modeName(core_->mode()), core_->thumb() ? "thumb" : "arm", core_->cpsr());
  out += buf;
  for (unsigned i = 0; i < 16; ++i) {
    std::snprintf(buf, sizeof buf, "  r%-2u %08X%s", i, core_->reg(i), i % 4 == 3 ? "\n" : "");
    out += buf;
  }
  return out;
}

void Simulation::checkStacks() {
  if (!profiler_) return;
  for (const StackSlice& s : slices_) {
    uint32_t sp;
    // A stack pointer outside RAM has not been set up yet (reset).
    if (!profiler_->lowestSp(s.mode, sp)) continue;
    if (sp < s.bottom) {
      raiseFault(std::string("stack overflow in ") + s.name + " mode: SP went down to " +
                 hex32(sp) + ", below its slice " + hex32(s.bottom) + ".." + hex32(s.top));
      return;
    }
  }
}

void Simulation::onTrace(void* ctx, uint32_t pc, uint32_t opcode, bool thumb) {
  auto* s = static_cast<Simulation*>(ctx);
  const cpu::Symbol* f = s->elf_ ? s->elf_->byAddress(pc) : nullptr;
  std::fprintf(s->trace_, "%12llu %08X %s %0*X %s\n",
               static_cast<unsigned long long>(s->core_->cycles()), pc, thumb ? "T" : "A",
               thumb ? 4 : 8, opcode, f ? f->name.c_str() : "");
}

void Simulation::onAccess(void* ctx, uint32_t addr, unsigned bytes, bool write, uint32_t value,
                          Cycle at) {
  auto* s = static_cast<Simulation*>(ctx);
  std::fprintf(s->trace_, "%12llu %08X io %s%u %08X %0*X\n", static_cast<unsigned long long>(at),
               s->core_->executingPc(), write ? "w" : "r", bytes, addr, 2 * bytes, value);
}

void Simulation::onTick(void* ctx, Cycle when) {
  auto* s = static_cast<Simulation*>(ctx);
  System& sys = *s->system_;
  double now = sys.secondsAt(when);
  // Console input and presses are placed at tick resolution, once the
  // clock plan reaches their time.
  auto& keys = s->options_.keys;
  while (!keys.empty() && keys.front().at <= now) {
    sys.consoleInput(keys.front().bytes, when);
    keys.erase(keys.begin());
  }
  auto& presses = s->options_.presses;
  while (!presses.empty() && presses.front().from <= now) {
    const PressEvent& p = presses.front();
    sys.press(p.button, when, sys.cycleAtSeconds(p.to));
    presses.erase(presses.begin());
  }
  auto& faults = s->faults_;
  while (!faults.empty() && faults.front().from <= now) {
    CardFault f = faults.front().fault;
    f.from = when;
    f.until = faults.front().until < 0 ? kNever : sys.cycleAtSeconds(faults.front().until);
    sys.addCardFault(f);
    faults.erase(faults.begin());
  }
  s->checkStacks();
  s->live_.pace(now);
  if (s->stopSignal_ || !s->live_.poll(sys, when)) {
    s->endCycle_ = when;
    s->core_->stop();
    return;
  }
  if (s->options_.seconds > 0 && now >= s->options_.seconds) {
    s->endCycle_ = when;
    s->core_->stop();
    return;
  }
  double hz = sys.chip().clock().hz();
  sys.scheduler().schedule(s->tickSlot_, when + static_cast<Cycle>(hz * kTickSeconds));
}

Outcome Simulation::run() {
  auto byTime = [](const auto& a, const auto& b) { return a.at < b.at; };
  std::stable_sort(options_.keys.begin(), options_.keys.end(), byTime);
  std::stable_sort(options_.presses.begin(), options_.presses.end(),
                   [](const PressEvent& a, const PressEvent& b) { return a.from < b.from; });
  std::stable_sort(faults_.begin(), faults_.end(),
                   [](const FaultSpec& a, const FaultSpec& b) { return a.from < b.from; });
  core_->reset();
  Scheduler& sched = system_->scheduler();
  sched.schedule(tickSlot_, 0);
  Outcome outcome;
  for (;;) {
    core_->run(sched.deadline());
    sched.runDue(core_->cycles());
    if (faulted_) { outcome = Outcome::Fault; break; }
    if (textSeen_) { outcome = Outcome::TextSeen; break; }
    if (endCycle_ != kNever) {
      outcome = stopSignal_ ? Outcome::Stopped
                : options_.until.empty() ? Outcome::TimeUp : Outcome::TextNeverCame;
      break;
    }
  }
  checkStacks();
  writeOutputs();
  return faulted_ ? Outcome::Fault : outcome;
}

void Simulation::writeOutputs() {
  std::fflush(console_);
  wav_.close();
  if (!options_.leds.empty()) {
    if (std::FILE* f = std::fopen(options_.leds.c_str(), "w")) {
      for (const Leds::Change& c : system_->leds().trace())
        std::fprintf(f, "%.6f P0.%u %d\n", system_->secondsAt(c.at), c.pin, c.level ? 1 : 0);
      std::fclose(f);
    }
  }
  if (!options_.stats.empty()) {
    if (std::FILE* f = std::fopen(options_.stats.c_str(), "w")) {
      std::string json = statsJson();
      std::fwrite(json.data(), 1, json.size(), f);
      std::fclose(f);
    }
  }
}

}  // namespace sim::frontend
