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
    "fw::Unsigned16Bit(unsigned short*)", "fw::Signed16Bit(unsigned short*)", "fw::pollStreams()"};
// Counted only in the calls that returned non-zero: a doMix that found no
// room, or a pollStreams that did not look at the card, is waiting.
const std::set<std::string> kProductiveOnly = {"fw::doMix()", "fw::pollStreams()"};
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
    "fw::FrameInterrupt()", "fw::SetPeriod(fw::ChannelState&, int)",
    "fw::lpc2000_debug_printf(char const*, ...)", "fw::Unsigned16Bit(unsigned short*)",
    "fw::Signed16Bit(unsigned short*)", "fw::LoadPattern(unsigned long)"};

}  // namespace

std::string Simulation::statsJson() const {
  Json j;
  const Cycle now = core_->cycles();
  const double seconds = system_->secondsAt(now);
  j.beginObject();
  j.key("schema").value(kSchema);
  j.key("image").value(options_.image);
  j.key("seed").value(options_.seed);
  j.key("time").beginObject()
      .key("seconds").value(seconds)
      .key("cycles").value(now)
      .key("instructions").value(core_->instructions())
      .endObject();

  std::vector<cpu::FunctionStats> fns;
  if (profiler_) fns = profiler_->stats(now);
  // A doMix call that found no room mixed nothing: it belongs to the
  // playback loop's waiting, like doIdle, and is not counted.
  uint64_t busy = 0;
  for (const cpu::FunctionStats& f : fns)
    if (counted(f.name)) busy += kProductiveOnly.count(f.name) ? f.productive : f.work;
  j.key("cpu").beginObject()
      .key("share").value(now ? static_cast<double>(busy) / static_cast<double>(now) : 0.0)
      .key("busy_cycles").value(busy)
      .endObject();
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

  j.key("stacks").beginArray();
  for (const StackSlice& s : slices_) {
    uint32_t sp = 0;
    bool seen = profiler_ && profiler_->lowestSp(s.mode, sp);
    j.beginObject().key("mode").value(s.name).key("slice").value(s.top - s.bottom);
    if (seen) j.key("deepest").value(sp < s.top ? s.top - sp : 0u).key("lowest_sp").value(sp);
    else j.key("deepest").null();
    j.key("overflow").value(seen && sp < s.bottom).endObject();
  }
  j.endArray();

  j.key("underruns").beginObject().key("slots").value(staleSlots_).key("stretches").beginArray();
  for (const Underrun& u : underruns_)
    j.beginObject().key("at").value(system_->secondsAt(u.at)).key("frames").value(u.frames).endObject();
  j.endArray().endObject();

  j.key("heap").beginArray();
  for (const HeapSnapshot& h : heap_)
    j.beginObject()
        .key("at").value(system_->secondsAt(h.at))
        .key("line").value(h.line)
        .key("free_blocks").value(h.freeBlocks)
        .key("largest_free").value(h.largest)
        .key("used_blocks").value(h.usedBlocks)
        .endObject();
  j.endArray();

  j.key("console").beginObject().key("bytes").value(consoleBytes_).endObject();

  const Pcm1770& dac = system_->dac();
  j.key("dac").beginObject().key("frames").value(dac.framesReceived()).key("writes").beginArray();
  for (const Pcm1770::RegisterWrite& w : dac.writes())
    j.beginObject()
        .key("at").value(system_->secondsAt(w.when))
        .key("register").value(unsigned{w.reg})
        .key("value").value(unsigned{w.value})
        .key("word").value(unsigned{w.reg} << 8 | w.value)
        .endObject();
  j.endArray().endObject();

  j.key("card");
  if (SdCard* card = system_->card()) {
    auto command = [&](const SdCard::CommandRecord& c) {
      std::string name = c.index >= 100 ? "ACMD" + std::to_string(c.index - 100)
                                        : "CMD" + std::to_string(c.index);
      j.beginObject()
          .key("at").value(system_->secondsAt(c.when))
          .key("command").value(name)
          .key("argument").value(unsigned{c.arg})
          .key("r1").value(unsigned{c.r1})
          .endObject();
    };
    j.beginObject().key("counts").beginObject();
    for (unsigned i = 0; i < 164; ++i)
      if (uint64_t n = card->commandCount(i))
        j.key(i >= 100 ? "ACMD" + std::to_string(i - 100) : "CMD" + std::to_string(i)).value(n);
    j.endObject().key("first").beginArray();
    for (const SdCard::CommandRecord& c : card->firstCommands()) command(c);
    j.endArray().key("last").beginArray();
    for (const SdCard::CommandRecord& c : card->lastCommands()) command(c);
    j.endArray();
    const SdCard::BlockTimes& bt = card->blockTimes();
    j.key("blocks").beginObject()
        .key("count").value(bt.blocks)
        .key("worst_us").value(bt.worstMicros)
        .key("mean_us").value(bt.blocks ? bt.totalMicros / static_cast<double>(bt.blocks) : 0.0)
        .endObject();
    j.endObject();
  } else {
    j.null();
  }
  j.key("fault").value(faulted_);
  j.endObject();
  return j.text();
}

}  // namespace sim::frontend
