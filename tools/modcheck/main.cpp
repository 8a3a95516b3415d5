// modcheck: for each file, what it is; for a four-channel module, whether and
// how long it plays on the player, its heap plan, the effects it uses and
// where the player will sound different from the common trackers.
#include <cstdio>
#include <string>
#include <vector>

#include "firmware/mod/music.h"
#include "firmware/mod/tracker.h"
#include "tools/common/modkind.h"
#include "tools/common/modlayout.h"
#include "tools/common/options.h"
#include "tools/common/songwalk.h"
#include "tools/common/userfile.h"
#include "tools/modcheck/scan.h"
#include "tools/modrender/shim.h"

namespace {

constexpr double kRate = 44100;

using tools::Status;
using enum tools::Status;

const char kUsage[] =
    "usage: modcheck [--full-mix] [--tracker] FILE.MOD ...\n"
    "For each file: whether it is a four-channel module the player reads; for one that is,\n"
    "whether it plays on the player and for how long, which samples stay silent, its heap\n"
    "plan, the effects its song uses, where the player differs from the common trackers,\n"
    "and a warning for notes in channels 1 and 2, which the DAC does not receive (none with\n"
    "--full-mix: the player's console key a puts every channel in the sent slot). With\n"
    "--tracker, as the player's console key t plays the effects: as the classic Amiga tracker did.\n"
    "exit status (the highest that applies to any file):\n"
    "  0 every module plays as written\n"
    "  1 a file could not be read, or the command line is wrong\n"
    "  2 a module plays, but not as written: samples stay silent, it never ends, it plays nothing,\n"
    "    or its file is truncated\n"
    "  3 a module for another channel count: the player plays it as four channels, so it sounds wrong\n"
    "  4 not a module the player reads (a WAV, an XM, S3M or IT module, text, ...)\n";

std::string seconds(uint64_t frames) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f s", static_cast<double>(frames) / kRate);
  return b;
}

// Writes the blocks six to a line. The separator depends on i + 1, so with seven blocks the sixth
// is followed by a comma and a line break, and the seventh ends the list. A block numbered 0 is
// printed without its number.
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
    std::printf("    samples %u bytes, room for sample blocks %u; the samples without a block %s\n",
                plan.sampleBytes, plan.sampleRoom, plan.streams ? "stream through the windows" : "stay silent");
}

// Prints what scan() gathered, below the verdict line. The player's two switches are read again
// here and in effectPlayed(), so they must still stand as they did during the scan, or the tables
// and the texts would disagree.
void printDetails(const modcheck::Facts& f) {
  printPlan(f.plan);
  if (f.missingPatterns)
    std::printf("  warning: the song names patterns the file does not hold; their rows past the file's end are empty\n");
  if (f.effects.empty()) std::printf("  effects: none\n");
  else {
    std::printf("  effects:\n");
    // The map is ordered by key, so digits come before letters, and E0 to EF before F.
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
              "the %s pitch clock (docs/mod-differences.md)\n", fw::bTrackerEffects ? "PAL" : "NTSC");
  // scan() counts these notes whatever the mix; only the warning depends on it, as the full mix
  // puts every channel in the slot that is sent.
  if (f.sideNotes && !fw::bFullMix)
    std::printf("  warning: %u notes in channels 1 and 2 (first at %s): the player mixes them into "
                "the slot the DAC does not receive, so they are not heard; move the melody and "
                "bass to channels 0 and 3\n", f.sideNotes, f.firstSideNote.c_str());
}

// The verdict line of a four-channel module and its status.
Status songVerdict(const std::string& path, const std::vector<uint8_t>& bytes, const modcheck::Facts& f) {
  const std::vector<uint32_t> unplaced = tools::unplacedSamples(f.plan);
  std::string line;
  // Starts as good and can only change to kNotAsWritten, so a later finding does not hide an
  // earlier one.
  Status status = kAsWritten;
  if (f.songLength == 0) {
    line = "plays nothing: its song length is 0";
    status = kNotAsWritten;
  } else {
    modhost::setFile(bytes);
    const tools::SongWalk w = tools::walkSong(bytes.data(), bytes.size());
    // A song that comes back to a state it was in before can never end, and so does not count as
    // written. One that outlasts the walk gets a lower bound, "over" the frames walked, and keeps
    // its status.
    if (w.end == tools::SongWalk::End::NeverEnds) {
      line = "never ends: the player stays on it until next is pressed (after " + seconds(w.frames) +
             " it is back at order " + std::to_string(w.backOrder) + ", row " + std::to_string(w.backRow) +
             " in the same state)";
      status = kNotAsWritten;
    } else if (w.end == tools::SongWalk::End::TooLong) {
      line = "plays on the player (for over " + seconds(w.frames) + ")";
    } else {
      line = "plays on the player (" + seconds(w.frames) + ")";
    }
  }
  // Streaming alone leaves the status as it is: the samples are heard, only read from the card, so
  // the user gets advice and not a fault.
  if (f.plan.streams) {
    line += "; " + std::to_string(unplaced.size()) + (unplaced.size() == 1 ? " sample streams" : " samples stream") +
            " from the card (" + tools::numberList(unplaced) +
            "): keep the file contiguous on the card for full speed";
  }
  const std::string truncated = tools::truncatedText(tools::modLayout(bytes.data(), bytes.size(), bytes.size()),
                                                     bytes.size());
  // Truncation is added to whichever verdict stands and overrides a good one: a song that plays to
  // its end from a cut file still returns kNotAsWritten.
  if (!truncated.empty()) {
    line += "; " + truncated;
    status = kNotAsWritten;
  }
  std::printf("%s: %s\n", path.c_str(), line.c_str());
  return status;
}

// Prints the report of one file; returns its status.
Status report(const std::string& path) {
  const tools::FileBytes file = tools::readUpTo(path, tools::kModuleFileMax);
  if (!file.error.empty()) {
    std::fprintf(stderr, "modcheck: %s\n", file.error.c_str());
    return kFailed;
  }
  const std::vector<uint8_t>& bytes = file.bytes;
  // The reading has a limit, so the file's own size is passed beside the number of bytes in hand.
  const tools::ModClass kind = tools::classifyModule(bytes.data(), bytes.size(), file.size);
  if (kind.kind == tools::ModKind::NotModule) {
    std::printf("%s: not a module the player reads: %s\n", path.c_str(), kind.what.c_str());
    return kNotModule;
  }
  const modcheck::Facts f = modcheck::scan(bytes);
  // Only the title and the song length are printed for other channel counts: scan() steps through
  // the cells as rows of four channels, so its effect and difference tables would mean nothing
  // here.
  if (kind.kind == tools::ModKind::OtherChannels) {
    std::printf("%s: a module for %s: the player plays it as four channels, so it will sound wrong\n",
                path.c_str(), kind.what.c_str());
    std::printf("  title \"%s\", song length %u\n", f.title.c_str(), f.songLength);
    return kOtherChannels;
  }
  const Status status = songVerdict(path, bytes, f);
  std::printf("  title \"%s\", type %s, song length %u, %u patterns\n", f.title.c_str(), f.type.c_str(),
              f.songLength, f.patterns);
  if (kind.byLayout) std::printf("  %s: read as a four-channel module\n", kind.what.c_str());
  printDetails(f);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::Options o = tools::parseOptions(argc, argv, {{"--full-mix", false}, {"--tracker", false}});
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!o.error.empty() || o.operands.empty()) {
    std::fprintf(stderr, "modcheck: %s (modcheck --help for usage)\n",
                 o.error.empty() ? "no file given" : o.error.c_str());
    return kFailed;
  }
  // Both switches are global to the player code and are set before the first report(): the scan's
  // note() and the texts in printDetails() read them.
  fw::SetFullMix(o.has("--full-mix"));
  fw::SetTrackerEffects(o.has("--tracker"));
  int status = kAsWritten;
  for (size_t i = 0; i < o.operands.size(); ++i) {
    const std::string& path = o.operands[i];
    const Status s = report(path);
    // The exit status is the highest of all files, so the order of the Status values matters.
    // Files that give 2, 4 and 1 end in 4, and the unreadable one then shows only in its message
    // on stderr.
    if (s > status) status = s;
    if (i + 1 < o.operands.size()) std::printf("\n");
  }
  return status;
}
