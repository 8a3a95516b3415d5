// modcheck: for each module, whether it plays on the player, its heap plan,
// the effects it uses and where the player will sound different from the
// common trackers.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "firmware/mod/modplay.h"
#include "firmware/mod/music.h"
#include "tools/modcheck/scan.h"
#include "tools/modrender/shim.h"

namespace {

constexpr uint32_t kRate = 44100;
// Songs end on this player (backward jumps are ignored), but a long pattern
// loop can run for a while; the check stops listening here.
constexpr double kListenSeconds = 900;

// Seconds the player plays the module for, from the player's own code.
double playSeconds(const std::vector<uint8_t>& bytes, const char* path) {
  modhost::setFile(bytes);
  modhost::setEcho(false);
  modhost::setFrameLimit(static_cast<uint64_t>(kListenSeconds * kRate));
  modhost::resetCapture();
  fw::playMOD(path);
  return static_cast<double>(modhost::sent().size()) / kRate;
}

void printPlan(const tools::HeapPlan& plan) {
  std::printf("  heap plan (%u bytes, each block with its 2-byte header):\n    ", tools::kHeapBytes);
  for (size_t i = 0; i < plan.blocks.size(); ++i) {
    const tools::HeapBlock& b = plan.blocks[i];
    if (b.number) std::printf("%s %u: %u", b.what, b.number, b.bytes);
    else std::printf("%s %u", b.what, b.bytes);
    std::printf(i + 1 < plan.blocks.size() ? ((i + 1) % 6 ? ", " : ",\n    ") : "\n");
  }
  if (plan.fits) std::printf("    total %u, free rest %u\n", plan.total, tools::kHeapBytes - plan.total);
  else
    std::printf("    total %u: %u bytes more than the heap has (samples %u bytes, room for sample "
                "blocks %u)\n", plan.total, plan.total - tools::kHeapBytes, plan.sampleBytes, plan.sampleRoom);
}

// Prints the report of one module; returns true when it plays as written.
bool report(const std::string& path, const std::vector<uint8_t>& bytes) {
  const modcheck::Facts f = modcheck::scan(bytes);
  if (!f.module) {
    std::printf("%s: does not play: %zu bytes, shorter than the 1084-byte module header\n", path.c_str(),
                bytes.size());
    return false;
  }
  const bool fits = f.plan.fits;
  const bool plays = fits && f.songLength > 0;
  const double seconds = plays ? playSeconds(bytes, path.c_str()) : 0;
  if (plays) {
    if (seconds >= kListenSeconds) std::printf("%s: plays on the player (for over %.0f s)\n", path.c_str(), kListenSeconds);
    else std::printf("%s: plays on the player (%.1f s)\n", path.c_str(), seconds);
  } else if (!fits) {
    std::printf("%s: will not fit the player's heap: samples without a heap block stay silent\n", path.c_str());
  } else {
    std::printf("%s: plays nothing: its song length is 0\n", path.c_str());
  }
  std::printf("  title \"%s\", type %s, song length %u, %u patterns\n", f.title.c_str(), f.type.c_str(),
              f.songLength, f.patterns);
  printPlan(f.plan);
  if (f.missingPatterns)
    std::printf("  warning: the song names patterns the file does not hold; they play as noise\n");
  if (f.effects.empty()) std::printf("  effects: none\n");
  else {
    std::printf("  effects:\n");
    for (const auto& [key, use] : f.effects)
      std::printf("    %-3s %-32s %5u cells%s\n", key.c_str(), modcheck::effectName(key).c_str(), use.cells,
                  modcheck::effectPlayed(key) ? "" : "  (not played here)");
  }
  if (!f.differences.empty()) {
    std::printf("  differs from the common trackers here:\n");
    for (const auto& [key, use] : f.differences)
      std::printf("    - %s (%u times, first at %s)\n", modcheck::differenceText(key).c_str(), use.cells,
                  use.first.c_str());
  }
  std::printf("  as always here: it plays once and ends, after six ticks of lead-in; no interpolation; "
              "the NTSC pitch clock (docs/mod-differences.md)\n");
  if (f.sideNotes && !fw::bFullMix)
    std::printf("  warning: %u notes in channels 1 and 2 (first at %s): the player mixes them into "
                "the slot the DAC does not receive, so they are not heard; move the melody and "
                "bass to channels 0 and 3\n", f.sideNotes, f.firstSideNote.c_str());
  return plays;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    std::fputs("usage: modcheck [--full-mix] FILE.MOD ...\n"
               "For each module: whether it plays on the player and for how long, its heap plan,\n"
               "the effects its song uses, where the player differs from the common trackers, and\n"
               "a warning for notes in channels 1 and 2, which the DAC does not receive\n"
               "(none with --full-mix: the player's console key a puts every channel in the sent slot).\n"
               "exit status: 0 all play, 1 a file could not be read, 2 a module will not play as written\n",
               stderr);
    return argc < 2 ? 1 : 0;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--full-mix") {
      fw::SetFullMix(true);
      continue;
    }
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "modcheck: cannot open %s\n", argv[i]);
      status = 1;
      continue;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!report(argv[i], bytes) && status == 0) status = 2;
    if (i + 1 < argc) std::printf("\n");
  }
  return status;
}
