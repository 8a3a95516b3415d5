// The run statistics as JSON (schema in docs/lpc-sim.md).
#include <algorithm>
#include <set>

#include "sim/frontend/json.h"
#include "sim/frontend/simulation.h"

namespace sim::frontend {
namespace {

constexpr int kSchema = 1;
constexpr size_t kTopFunctions = 40;

// The work the CPU share counts: the interrupt handlers, the mixing pass
// with the sequencer ticks it calls, the RAW player's conversion, and the
// card reads the MOD playback loop makes between passes (a new pattern's rows,
// the windows of streamed samples: their starts and the looks for their
// blocks).
const std::set<std::string> kBusy = {
    "DAC_ISR", "DAC_Silent_ISR", "SD_ReadBlock_ISR", "fw::doMix()",
    "fw::Unsigned16Bit(unsigned short*)", "fw::Signed16Bit(unsigned short*)", "fw::pollStreams()",
    "fw::(anonymous namespace)::pollPattern()"};
// Counted only in the calls that returned non-zero: a doMix that found no
// room, or a pollStreams or pollPattern that did not look at the card, is waiting.
const std::set<std::string> kProductiveOnly = {"fw::doMix()", "fw::pollStreams()",
                                               "fw::(anonymous namespace)::pollPattern()"};
const std::string kBusyPrefixes[] = {"fw::(anonymous namespace)::refillBetween(",
                                     "fw::(anonymous namespace)::readAhead(",
                                     "fw::(anonymous namespace)::fetchBetween("};

bool counted(const std::string& name) {
  if (kBusy.count(name)) return true;
  for (const std::string& p : kBusyPrefixes)
    if (name.starts_with(p)) return true;
  return false;
}
const std::set<std::string> kAlwaysListed = {
    "DAC_ISR", "DAC_Silent_ISR", "SD_ReadBlock_ISR", "fw::doMix()",
    "fw::FrameInterrupt()", "fw::SetPeriod(fw::ChannelState&, long)",
    "fw::lpc2000_debug_printf(char const*, ...)", "fw::Unsigned16Bit(unsigned short*)",
    "fw::Signed16Bit(unsigned short*)", "fw::LoadPattern(unsigned long)"};

// The share of the CPU the counted functions take.
void writeCpu(Json& j, const std::vector<cpu::FunctionStats>& fns, Cycle now) {
  const uint64_t busy = busyCycles(fns);
  j.key("cpu").beginObject()
      .key("share").value(now ? static_cast<double>(busy) / static_cast<double>(now) : 0.0)
      .key("busy_cycles").value(busy)
      .endObject();
}

// The busiest functions, and those always listed.
void writeFunctions(Json& j, const std::vector<cpu::FunctionStats>& fns, Cycle now) {
  j.key("functions").beginArray();
  for (size_t i = 0; i < fns.size(); ++i) {
    const cpu::FunctionStats& f = fns[i];
    if (i >= kTopFunctions && !kAlwaysListed.count(f.name)) continue;
    j.beginObject()
        .key("name").value(f.name)
        .key("inclusive").value(f.inclusive)
        .key("work").value(f.work)
        .key("productive").value(f.productive)
        .key("self").value(f.self)
        .key("calls").value(f.calls)
        .key("worst").value(f.worst)
        .key("share").value(now ? static_cast<double>(f.inclusive) / static_cast<double>(now) : 0.0)
        .endObject();
  }
  j.endArray();
}

// Each mode's stack slice and the deepest the profiler saw it (null: never entered).
void writeStacks(Json& j, const std::vector<StackSlice>& slices, const cpu::Profiler* profiler) {
  j.key("stacks").beginArray();
  for (const StackSlice& s : slices) {
    uint32_t sp = 0;
    bool seen = profiler && profiler->lowestSp(s.mode, sp);
    j.beginObject().key("mode").value(s.name).key("slice").value(s.top - s.bottom);
    if (seen) j.key("deepest").value(sp < s.top ? s.top - sp : 0u).key("lowest_sp").value(sp);
    else j.key("deepest").null();
    j.key("overflow").value(seen && sp < s.bottom).endObject();
  }
  j.endArray();
}

void writeUnderruns(Json& j, uint64_t slots, const std::vector<Underrun>& stretches, const System& sys) {
  j.key("underruns").beginObject().key("slots").value(slots).key("stretches").beginArray();
  for (const Underrun& u : stretches)
    j.beginObject().key("at").value(sys.secondsAt(u.at)).key("frames").value(u.frames).endObject();
  j.endArray().endObject();
}

void writeHeap(Json& j, const std::vector<HeapSnapshot>& heap, const System& sys) {
  j.key("heap").beginArray();
  for (const HeapSnapshot& h : heap)
    j.beginObject()
        .key("at").value(sys.secondsAt(h.at))
        .key("line").value(h.line)
        .key("free_blocks").value(h.freeBlocks)
        .key("largest_free").value(h.largest)
        .key("used_blocks").value(h.usedBlocks)
        .key("busy_cycles").value(h.busy)
        .endObject();
  j.endArray();
}

void writeDac(Json& j, const System& sys) {
  const Pcm1770& dac = sys.dac();
  j.key("dac").beginObject().key("frames").value(dac.framesReceived()).key("writes").beginArray();
  for (const Pcm1770::RegisterWrite& w : dac.writes())
    j.beginObject()
        .key("at").value(sys.secondsAt(w.when))
        .key("register").value(unsigned{w.reg})
        .key("value").value(unsigned{w.value})
        .key("word").value(unsigned{w.reg} << 8 | w.value)
        .endObject();
  j.endArray().endObject();
}

std::string commandName(unsigned index) {
  return index >= 100 ? "ACMD" + std::to_string(index - 100) : "CMD" + std::to_string(index);
}

// The card's commands (counts, the first and last few) and its block times; null without a card.
void writeCard(Json& j, const SdCard* card, const System& sys) {
  j.key("card");
  if (card == nullptr) {
    j.null();
    return;
  }
  auto command = [&](const SdCard::CommandRecord& c) {
    j.beginObject()
        .key("at").value(sys.secondsAt(c.when))
        .key("command").value(commandName(c.index))
        .key("argument").value(unsigned{c.arg})
        .key("r1").value(unsigned{c.r1})
        .endObject();
  };
  j.beginObject().key("counts").beginObject();
  for (unsigned i = 0; i < 164; ++i)
    if (uint64_t n = card->commandCount(i)) j.key(commandName(i)).value(n);
  j.endObject().key("first").beginArray();
  for (const SdCard::CommandRecord& c : card->firstCommands()) command(c);
  j.endArray().key("last").beginArray();
  for (const SdCard::CommandRecord& c : card->lastCommands()) command(c);
  j.endArray();
  j.key("select_breaks").value(card->selectBreaks());
  const SdCard::BlockTimes& bt = card->blockTimes();
  j.key("blocks").beginObject()
      .key("count").value(bt.blocks)
      .key("worst_us").value(bt.worstMicros)
      .key("mean_us").value(bt.blocks ? bt.totalMicros / static_cast<double>(bt.blocks) : 0.0)
      .endObject();
  j.endObject();
}

}  // namespace

uint64_t busyCycles(const std::vector<cpu::FunctionStats>& fns) {
  uint64_t busy = 0;
  for (const cpu::FunctionStats& f : fns)
    if (counted(f.name)) busy += kProductiveOnly.count(f.name) ? f.productive : f.work;
  return busy;
}

std::string Simulation::statsJson() const {
  Json j;
  const Cycle now = core_->cycles();
  j.beginObject();
  j.key("schema").value(kSchema);
  j.key("image").value(options_.image);
  j.key("seed").value(options_.seed);
  j.key("time").beginObject()
      .key("seconds").value(system_->secondsAt(now))
      .key("cycles").value(now)
      .key("instructions").value(core_->instructions())
      .endObject();
  std::vector<cpu::FunctionStats> fns;
  if (profiler_) fns = profiler_->stats(now);
  writeCpu(j, fns, now);
  writeFunctions(j, fns, now);
  writeStacks(j, slices_, profiler_.get());
  writeUnderruns(j, staleSlots_, underruns_, *system_);
  writeHeap(j, heap_, *system_);
  j.key("console").beginObject().key("bytes").value(consoleBytes_).endObject();
  writeDac(j, *system_);
  writeCard(j, system_->card(), *system_);
  j.key("fault").value(faulted_);
  j.endObject();
  return j.text();
}

}  // namespace sim::frontend
