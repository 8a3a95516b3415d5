// The target's doMix on the simulator: cycles per output frame per playing
// channel for one to four channels, for steps that move the integer position
// every frame and steps that move it rarely (the multiply runs only then),
// over a 128-frame block at the heap's ring alignment, MAM fully on; the
// voices either feed both slots (the general forms) or one each, as a
// module's default panning leaves them (channels 0 and 3 the even slot,
// 1 and 2 the odd one).
// Prints one line per figure: name, value, limit.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>

#include "bench/harness/target.h"

namespace {

constexpr uint32_t kRing = 0x40000C02;  // the heap's first payload
constexpr uint32_t kRingSize = 512;
constexpr uint32_t kSample = 0x40001400;
constexpr uint32_t kSampleBytes = 1000;
constexpr uint32_t kRecord = 64;
constexpr uint32_t kFrames = 128;  // half the ring: the pass's usual block

struct Step {
  const char* name;
  uint32_t whole, frac;
  bool panned = false;  // each voice in one slot only
};

// One pass over kFrames frames with `channels` looping voices at `step`,
// listed instruction by instruction when `trace`.
uint64_t pass(bench::Target& t, unsigned channels, const Step& step, bool trace) {
  const uint32_t channel = t.sym("fw::Channel");
  for (unsigned i = 0; i < 4; ++i) {
    const bool on = i < channels;
    const bool even = i == 0 || i == 3;
    const int32_t left = step.panned ? (even ? 64 : 0) : (i & 1 ? -40 : 64);
    const int32_t right = step.panned ? (even ? 0 : 64) : (i & 1 ? 40 : 23);
    const uint32_t words[] = {kSample, kSampleBytes, 0, step.whole, step.frac, 17 * i, 0,
                              static_cast<uint32_t>(left), static_cast<uint32_t>(right)};
    std::memcpy(t.ram(channel + i * kRecord), words, sizeof words);
    *t.ram(channel + i * kRecord + 36) = on ? 3 : 0;  // flags: playing, looping
  }
  const uint32_t ring = t.sym("audioRing");  // buffer, play, mix, size
  t.put32(ring, kRing);
  t.put32(ring + 4, 2 * kFrames);
  t.put32(ring + 8, 0);
  t.put16(ring + 12, kRingSize);
  t.put32(t.sym("fw::iFrameCounter"), 1000000);
  t.put32(t.sym("fw::iFramePeriod"), 882);
  bench::InstructionTrace listing(t.core());
  if (trace) listing.start();
  const uint64_t cycles = t.call("fw::doMix()", "fw::FrameInterrupt()");
  listing.stop();
  return cycles;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Target t;
  if (!t.load(bench::imagePath(argc, argv, PLAYER_ELF))) return 1;
  std::mt19937 rng(1);
  for (uint32_t i = 0; i < kSampleBytes; ++i) *t.ram(kSample + i) = static_cast<uint8_t>(rng());

  const Step steps[] = {
      {"rare advance (step 1/16)", 0, 0x1000},
      {"period 428, C-2 (step 0.188)", 0, 0x3021},
      {"rare advance (step 1/16), default panning", 0, 0x1000, true},
      {"period 428, C-2 (step 0.188), default panning", 0, 0x3021, true},
      {"period 214, C-3 (step 0.376), default panning", 0, 0x6042, true},
      {"period 113 (step 0.712), default panning", 0, 0xB64C, true},
      {"every frame (step 1.44), default panning", 1, 0x7100, true},
      {"period 113 (step 0.712)", 0, 0xB64C},
      {"every frame (step 1.0)", 1, 0},
      {"every frame (step 1.44)", 1, 0x7100},
  };
  // BENCH_TRACE=<channels>[,<row of steps[]>] lists one pass.
  unsigned traceChannels = 0, traceStep = 0;
  if (const char* want = std::getenv("BENCH_TRACE")) std::sscanf(want, "%u,%u", &traceChannels, &traceStep);
  std::printf("mixer: idle pass, fill value, per frame\t%.1f\t-\n",
              static_cast<double>(pass(t, 0, steps[0], false)) / kFrames);
  for (unsigned row = 0; row < std::size(steps); ++row) {
    const Step& s = steps[row];
    for (unsigned ch = 1; ch <= 4; ++ch) {
      const bool trace = ch == traceChannels && row == traceStep;
      const double perFrameChannel = static_cast<double>(pass(t, ch, s, trace)) / (kFrames * ch);
      std::printf("mixer: %s, %u channel%s, cycles/frame/channel\t%.2f\t10 (aim 8)\n", s.name, ch,
                  ch > 1 ? "s" : "", perFrameChannel);
    }
  }
  return 0;
}
