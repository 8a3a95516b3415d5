/*
 * Takes a module file image apart and gathers the findings that modcheck prints. scan() plans the
 * heap, reads the header and the sample headers, then goes through the cells of the song's orders
 * in turn. Each effect or difference passes through note(), which counts it under a key and keeps
 * the place where it first came; the lookup functions later turn such a key into words.
 * fw::bTrackerEffects changes both what is noted and what counts as played, so it must be set
 * before the scan.
 */
#include "tools/modcheck/scan.h"

#include <cstdio>

#include "firmware/audio/audio.h"
#include "firmware/mod/modload.h"
#include "firmware/mod/modplan.h"
#include "firmware/mod/music.h"
#include "firmware/mod/tracker.h"

namespace modcheck {
namespace {

constexpr uint32_t kRows = 64, kChannels = 4, kCellBytes = 4;

struct Effect {
  const char* key;
  const char* name;
  bool played;
};

constexpr Effect kEffects[] = {
    {"0", "arpeggio", false},           {"1", "portamento up", true},
    {"2", "portamento down", true},     {"3", "tone portamento", true},
    {"4", "vibrato", true},             {"5", "tone portamento + volume slide", true},
    {"6", "vibrato + volume slide", true}, {"7", "tremolo", true},
    {"8", "set panning", true},         {"9", "sample offset", true},
    {"A", "volume slide", true},        {"B", "position jump", true},
    {"C", "set volume", true},          {"D", "pattern break", true},
    {"E0", "filter", false},            {"E1", "fine portamento up", true},
    {"E2", "fine portamento down", true}, {"E3", "glissando", false},
    {"E4", "vibrato waveform", true},   {"E5", "set finetune", true},
    {"E6", "pattern loop", true},       {"E7", "tremolo waveform", true},
    {"E8", "fine panning", true},       {"E9", "retrigger", true},
    {"EA", "fine volume up", true},     {"EB", "fine volume down", true},
    {"EC", "note cut", true},           {"ED", "note delay", false},
    {"EE", "pattern delay", true},      {"EF", "invert loop", false},
    {"F", "set speed / tempo", true},
};

struct Difference {
  const char* key;
  const char* text;
};

// The keys are the ones scan() passes to note(); a key without a row here would be printed as the
// bare key.
constexpr Difference kDifferences[] = {
    {"arpeggio", "arpeggio (0xy) is not played: the note holds its base pitch"},
    {"delay", "note delay (EDy): the note starts at once, not y ticks later"},
    {"glissando", "E3y, E0y and EFy are ignored"},
    {"backjump", "a position jump (Bxx) to the current or an earlier order is the song's loop point: "
                 "the song ends there, after the jump's row"},
    {"pastend", "a position jump past the song's end ends the song"},
    {"breakrow", "a pattern break (Dxx) to a row above 63 skips one more order and starts it at row 0"},
    {"portatarget", "a tone portamento (3xx, 5xy) without a note slides towards the last target even "
                    "after reaching it, where the classic tracker forgets the target"},
    {"f20", "F20 sets speed 32 (ProTracker 2 sets tempo 32)"},
    {"vibrato", "vibrato's phase restarts on every row that starts it (waveforms 0-3), not only on "
                "a new note"},
    {"retrigger", "E9y reselects the sample and restores its volume; the position carries on"},
    {"offset", "a sample offset past a looping sample's end stops the channel"},
    {"panning", "panning above 128 other than 164 keeps the old slot volumes"},
    {"bigsample", "sample numbers above 31 are ignored"},
    {"finetune", "finetune bytes with high bits set: only the low four bits count"},
    {"loop", "a loop reaching past its sample's data is cut at the data's end"},
    {"songlength", "a song length above 128 is taken as 128"},
    {"streamstep", "a note on a streamed sample faster than its window can feed (above one byte a frame, "
                   "period 81 and below; 101 and below with the smallest windows) plays at the fastest step "
                   "the window feeds"},
};

std::string where(uint32_t order, uint32_t pattern, uint32_t row, uint32_t channel) {
  char b[80];
  std::snprintf(b, sizeof b, "order %u (pattern %u) row %u channel %u", order, pattern, row, channel);
  return b;
}

// The differences the tracker effects take away: they play these as the classic tracker does.
bool trackerPlays(const std::string& key) {
  // Vibrato and retrigger are listed here but not in effectPlayed(): the effect table has them as
  // played either way, and only their sound differs.
  return key == "arpeggio" || key == "delay" || key == "vibrato" || key == "retrigger";
}

void note(std::map<std::string, Use>& m, const std::string& key, const std::string& at) {
  // Effect keys such as 4 or ED never match the names in trackerPlays(), so this drops only rows
  // of the difference table; the effect counts are the same in both modes.
  if (fw::bTrackerEffects && trackerPlays(key)) return;
  Use& u = m[key];
  if (u.cells++ == 0) u.first = at;
}

// The fastest step of a streamed channel under this plan; 0 when nothing streams.
uint32_t streamStepMost(const tools::HeapPlan& plan) {
  // A block's size includes its 2-byte header, which is taken off here. The first window found
  // stands for the rest.
  for (const tools::HeapBlock& b : plan.blocks)
    if (std::string(b.what) == "window") return fw::modStreamStepMost(b.bytes - 2);
  return 0;
}

// Whether a note of `period` on a sample of finetune byte `finetune` steps faster than `most`.
bool fasterThan(int32_t period, uint8_t finetune, uint32_t most) {
  // Lets the player's own SetPeriod() work out the step on a scratch channel, so the answer
  // follows the player if its arithmetic changes. The finetune and the output rate have to be in
  // place before that call.
  fw::ChannelState ch{};
  ch.iSample = -1;
  ch.iFinetune = finetune;
  fw::audioFrequency(44100);
  fw::SetPeriod(ch, period);
  return (ch.iStep << fw::kStepFracBits | ch.iStepFrac) > most;
}

}  // namespace

std::string effectName(const std::string& key) {
  for (const Effect& e : kEffects)
    if (key == e.key) return e.name;
  return "?";
}

bool effectPlayed(const std::string& key) {
  if (fw::bTrackerEffects && (key == "0" || key == "ED")) return true;
  for (const Effect& e : kEffects)
    if (key == e.key) return e.played;
  return false;
}

std::string differenceText(const std::string& key) {
  for (const Difference& d : kDifferences)
    if (key == d.key) return d.text;
  return key;
}

Facts scan(const std::vector<uint8_t>& file) {
  Facts f;
  // Comes before the size check, so even a file shorter than the header gets its plan; the other
  // facts then stay at their defaults.
  f.plan = tools::planModHeap(file.data(), file.size());
  if (file.size() < fw::kModHeaderBytes) return f;
  const uint8_t* h = file.data();
  for (uint32_t i = 0; i < fw::kModTitleEnd && h[i]; ++i) f.title += static_cast<char>(h[i]);
  for (uint32_t i = 0; i < 4; ++i) f.type += static_cast<char>(h[fw::kModTypeAt + i] ? h[fw::kModTypeAt + i] : ' ');
  // The raw byte is tested here because the length from modSongLength() no longer shows that it
  // was above 128.
  if (h[fw::kModSongLengthAt] > fw::kModMaxOrders) note(f.differences, "songlength", "header");
  f.songLength = fw::modSongLength(h);
  f.patterns = fw::modCountPatterns(h, fw::kModHeaderBytes, static_cast<uint32_t>(file.size()));
  // An upper bound: all bytes after the header count as patterns, sample data included. A file of
  // 10,300 bytes gives (10,300 - 1,084) / 1,024 = 9.
  f.patternsStored = static_cast<uint32_t>((file.size() - fw::kModHeaderBytes) / fw::kModPatternBytes);

  for (uint32_t i = 0; i < fw::kModNumSamples; ++i) {
    const fw::SampleHeader s = fw::modSampleHeader(h, i);
    if (s.iFinetune & 0xF0) note(f.differences, "finetune", "sample " + std::to_string(i + 1));
    if (s.iLoopEnd > s.iLength) note(f.differences, "loop", "sample " + std::to_string(i + 1));
  }

  const uint32_t stepMost = streamStepMost(f.plan);
  // Indexed by sample number, which starts at 1, so slot 0 stays unused. Without streaming every
  // slot is false, and no note is compared with stepMost.
  std::vector<bool> streamed(fw::kModNumSamples + 1, false);
  for (uint32_t n : tools::unplacedSamples(f.plan)) streamed[n] = f.plan.streams;

  // Goes by orders, not by patterns: a pattern named twice is counted twice. Jumps and breaks are
  // not followed, so the cells they skip are counted as well.
  for (uint32_t o = 0; o < f.songLength; ++o) {
    const uint32_t p = h[fw::kModOrderTableAt + o];
    const uint64_t at = fw::kModHeaderBytes + uint64_t{p} * fw::kModPatternBytes;
    if (at + fw::kModPatternBytes > file.size()) {
      f.missingPatterns = true;
      continue;
    }
    for (uint32_t r = 0; r < kRows; ++r) {
      for (uint32_t c = 0; c < kChannels; ++c) {
        const uint8_t* cell = file.data() + at + (r * kChannels + c) * kCellBytes;
        // The sample number is split over two bytes and the period has 12 bits. The cell 01 AC 1A
        // 05 is sample 1, period 428 (0x1AC), effect A with parameter 05.
        const uint32_t smp = (cell[0] & 0xF0) | (cell[2] >> 4);
        const uint32_t period = ((cell[0] & 0x0Fu) << 8) | cell[1];
        const uint32_t e = cell[2] & 0x0F, x = cell[3];
        const std::string w = where(o, p, r, c);
        if (period != 0 && (c == 1 || c == 2)) {
          if (f.sideNotes++ == 0) f.firstSideNote = w;
        }
        if (smp > 31) note(f.differences, "bigsample", w);
        // The limits on smp come before streamed[smp] and the header read, since a cell can name a
        // sample up to 255. Byte 24 of a sample header is its finetune.
        if (period != 0 && smp != 0 && smp <= 31 && streamed[smp] &&
            fasterThan(static_cast<int32_t>(period), h[fw::kModSampleHeadersAt + fw::kModSampleHeaderBytes * (smp - 1) + 24],
                       stepMost))
          note(f.differences, "streamstep", w);
        // Effect 0 with parameter 0 means no effect; any other effect counts even when its
        // parameter is 0.
        if (e == 0 && x == 0) continue;
        char key[4];
        if (e == 0xE) std::snprintf(key, sizeof key, "E%X", x >> 4);
        else std::snprintf(key, sizeof key, "%X", e);
        note(f.effects, key, w);
        const std::string k = key;
        // A cell adds at most one difference in this chain. A jump is a backward one when its
        // target is this order or an earlier one. A break's parameter is read as two decimal
        // digits: D63 is row 63 and passes, while D64 gives 6 * 10 + 4 = 64 and is noted.
        if (k == "0") note(f.differences, "arpeggio", w);
        else if (k == "ED") note(f.differences, "delay", w);
        else if (k == "E0" || k == "E3" || k == "EF") note(f.differences, "glissando", w);
        else if (k == "B" && x <= o) note(f.differences, "backjump", w);
        else if (k == "B" && x >= f.songLength) note(f.differences, "pastend", w);
        else if (k == "D" && (x >> 4) * 10 + (x & 15) > 63) note(f.differences, "breakrow", w);
        else if ((k == "3" || k == "5") && period == 0) note(f.differences, "portatarget", w);
        else if (k == "F" && x == 0x20) note(f.differences, "f20", w);
        else if (k == "4") note(f.differences, "vibrato", w);
        else if (k == "E9") note(f.differences, "retrigger", w);
        else if (k == "9") note(f.differences, "offset", w);
        else if (k == "8" && x > 128 && x != 164) note(f.differences, "panning", w);
      }
    }
  }
  return f;
}

}  // namespace modcheck
