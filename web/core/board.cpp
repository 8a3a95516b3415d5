/*
 * Runs a firmware image on a simulated chip in slices of simulated time and gathers what it puts
 * out. boot builds a new system and core and registers the static callbacks, which get the Board
 * back from their context pointer. run then alternates between the core and the scheduler's due
 * events until onTick ends the slice or onUnmapped records a fault. Console bytes and audio
 * samples pile up until the next boot.
 */
#include "web/core/board.h"

#include <cstdio>

#include "sim/cpu/core_impl.h"

namespace web {
namespace {

// lpc-sim places console input and presses, and checks its stop time, on
// this period; the page keeps it so that both see the same board.
constexpr double kTickSeconds = 1e-3;

}  // namespace

bool Board::boot(const std::vector<uint8_t>& flash, const std::string& cardPath, std::string& error) {
  // The core goes first because it was built on the old system's chip, which the next line
  // destroys.
  core_.reset();
  system_ = std::make_unique<sim::System>(sim::System::Options{.keepAudio = false});
  console_.clear();
  frames_.clear();
  fault_.clear();
  until_ = 0;
  if (!system_->loadImage(flash)) {
    error = "the eight vector words do not sum to 0; the boot loader does not start it";
    return false;
  }
  if (!cardPath.empty() && !system_->insertCard(cardPath, sim::SdCard::Options{}, error)) return false;
  // Built after both refusals above, so a failed boot leaves core_ null and run, press and key do
  // nothing.
  core_ = std::make_unique<Core>(system_->chip());
  system_->setIrqOutput(&Board::onIrq, this);
  system_->setFiqOutput(&Board::onFiq, this);
  system_->setConsoleSink(&Board::onConsole, this);
  system_->setAudioSink(&Board::onAudio, this);
  system_->chip().setUnmappedHandler(&Board::onUnmapped, this);
  system_->chip().setPcProbe([](void* ctx) { return static_cast<Board*>(ctx)->core_->executingPc(); }, this);
  core_->reset();
  tickSlot_ = system_->scheduler().add(&Board::onTick, this);
  system_->scheduler().schedule(tickSlot_, 0);
  return true;
}

void Board::run(double seconds) {
  if (!core_ || !fault_.empty()) return;
  // The end grows from the requested time, not from where the last slice stopped, so overshoot
  // does not add up: two runs of 10.4 ms stop at the 11 ms and 21 ms ticks, not at 22.
  until_ += seconds;
  sim::Scheduler& sched = system_->scheduler();
  sliceDone_ = false;
  while (!sliceDone_ && fault_.empty()) {
    core_->run(sched.deadline());
    sched.runDue(core_->cycles());
  }
}

double Board::seconds() const { return system_ ? system_->secondsAt(core_->cycles()) : 0; }

void Board::press(sim::Button b, double seconds) {
  if (!core_) return;
  const sim::Cycle now = core_->cycles();
  system_->press(b, now, system_->cycleAtSeconds(system_->secondsAt(now) + seconds));
}

void Board::key(const std::string& text) {
  if (core_) system_->consoleInput(text, core_->cycles());
}

void Board::setBatteryVolts(double v) {
  if (system_) system_->battery().setVolts(v);
}

void Board::onIrq(void* ctx, bool level) { static_cast<Board*>(ctx)->core_->setIrq(level); }
void Board::onFiq(void* ctx, bool level) { static_cast<Board*>(ctx)->core_->setFiq(level); }

void Board::onConsole(void* ctx, uint8_t byte, sim::Cycle) {
  static_cast<Board*>(ctx)->console_ += static_cast<char>(byte);
}

void Board::onAudio(void* ctx, int16_t sample, sim::Cycle) {
  static_cast<Board*>(ctx)->frames_.push_back(sample);
}

// The tick lpc-sim runs: a slice ends at the first tick at or past its
// end, and the next tick is still placed, as if the run had gone on.
void Board::onTick(void* ctx, sim::Cycle when) {
  auto* b = static_cast<Board*>(ctx);
  sim::System& sys = *b->system_;
  if (sys.secondsAt(when) >= b->until_) {
    b->sliceDone_ = true;
    b->core_->stop();
  }
  // Counted from the tick's due time, so late handling does not shift later ticks. At 60 MHz the
  // step is 60000 cycles.
  sys.scheduler().schedule(b->tickSlot_, when + static_cast<sim::Cycle>(sys.chip().clock().hz() * kTickSeconds));
}

void Board::onUnmapped(void* ctx, const sim::Lpc2103::Unmapped& a) {
  auto* b = static_cast<Board*>(ctx);
  char what[160];
  std::snprintf(what, sizeof what, "firmware fault at %.6f s: %s of %u bytes at 0x%08X, which no peripheral decodes (PC 0x%08X)",
                b->system_->secondsAt(a.at), a.fetch ? "instruction fetch" : a.write ? "write" : "read", a.bytes,
                static_cast<unsigned>(a.addr), static_cast<unsigned>(a.pc));
  // A non-empty fault_ ends the loop in run and blocks further runs until boot clears it.
  b->fault_ = what;
  b->core_->stop();
}

}  // namespace web
