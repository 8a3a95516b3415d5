// MOD playback figures on the real image in lpc-sim: the CPU share of a whole
// song of four channels with vibrato on all of them, in the panned mix and in
// the full mix and with the tracker effects (their console keys sent before the
// first file), the longest doMix call
// (a pass with its tick, pattern loads included) against the ring's slack,
// the mount time and the time from reset to the first sound, for a module
// and for a RAW file. Prints "figure<TAB>value<TAB>limit<TAB>how" lines.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/modgen/modgen.h"
#include "tests/system/common/json.h"
#include "tests/system/common/systest.h"

namespace {

constexpr double kCclk = 67737600;
constexpr double kLeadInFrames = 7 * 882;  // six effect ticks, then row 0 at tempo 125

// Four looping sines, a note on each channel, vibrato on every row of two
// patterns at speed 3, so the song ends on its own and loads a pattern.
modgen::Module vibratoSong() {
  modgen::Module m;
  m.title = "bench vibrato";
  const char* notes[] = {"C-2", "E-2", "G-2", "C-3"};
  for (int s = 0; s < 4; ++s) {
    m.samples[s].data = modgen::sine(128, 32 << (s % 2));
    m.samples[s].loopStart = 0;
    m.samples[s].loopLength = 128;
  }
  for (int p = 0; p < 2; ++p) {
    modgen::Pattern pat;
    for (int r = 0; r < modgen::kRows; ++r) {
      for (int c = 0; c < modgen::kChannels; ++c) {
        modgen::Cell& cell = pat.rows[r][c];
        cell.effect = 0x4;
        cell.param = static_cast<uint8_t>(0x40 + 0x10 * c + 4 + c);
        if (r == 0) {
          cell.period = static_cast<uint16_t>(modgen::notePeriod(notes[c]));
          cell.sample = static_cast<uint8_t>(c + 1);
        }
      }
    }
    if (p == 0) pat.rows[0][3] = {pat.rows[0][3].period, 4, 0xF, 3};  // speed 3
    m.patterns.push_back(pat);
  }
  m.orders = {0, 1};
  return m;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Simulated seconds at which the console first printed `text`, or -1.
double timeOf(const std::string& card, const std::string& text, const systest::ScratchDir& dir) {
  auto r = systest::runSim({systest::playerElf(), "--card", card, "--seconds", "5", "--until", text,
                            "--stats", dir.file("until.json")},
                           dir);
  if (r.status != 0) return -1;
  return systest::readJson(dir.file("until.json"))["time"]["seconds"].number();
}

// Index of the first frame of the WAV's data that differs from its first.
long firstSound(const std::string& wav) {
  std::string b = systest::readFile(wav);
  size_t data = b.find("data");
  if (data == std::string::npos) return -1;
  for (size_t at = data + 8 + 2; at + 1 < b.size(); at += 2) {
    if (b[at] != b[data + 8] || b[at + 1] != b[data + 9]) return static_cast<long>((at - data - 8) / 2);
  }
  return -1;
}

void row(const char* figure, const std::string& value, const char* limit, const char* how) {
  std::printf("%s\t%s\t%s\t%s\n", figure, value.c_str(), limit, how);
}

std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

// The whole song's statistics, with lpc-sim's extra arguments; false when it failed.
bool songStats(const std::string& card, const std::vector<std::string>& extra, const std::string& json,
               const systest::ScratchDir& dir) {
  std::vector<std::string> args = {systest::playerElf(), "--card", card, "--seconds", "60", "--until",
                                   "Played all", "--stats", json};
  args.insert(args.end(), extra.begin(), extra.end());
  auto r = systest::runSim(args, dir);
  if (r.status != 0) std::fprintf(stderr, "bench_mod: lpc-sim exited %d\n%s", r.status, r.errors.c_str());
  return r.status == 0;
}

// doMix's cycles less its ticks' per frame and playing channel, and its worst call.
double mixingPerFrameChannel(const systest::Json& s, double* worst) {
  double mixing = 0, frames = 0;
  for (const systest::Json& f : s["functions"].items()) {
    const std::string name = f["name"].text();
    if (name == "fw::doMix()") {
      if (worst != nullptr) *worst = f["worst"].number();
      mixing += f["productive"].number();
    }
    if (name == "fw::FrameInterrupt()") mixing -= f["productive"].number();
    if (name == "DAC_ISR") frames = f["calls"].number();
  }
  // All four channels play from row 0, which the tick after the lead-in reads.
  const double playing = 4 * (frames - kLeadInFrames);
  return playing > 0 ? mixing / playing : 0;
}

// Mount time and first sound of the card's first file.
bool startFigures(const char* kind, const std::string& card, const systest::ScratchDir& dir) {
  double init = timeOf(card, "Initializing... ", dir), ok = timeOf(card, "OK!", dir);
  double start = timeOf(card, "[audioStart]", dir);
  auto r = systest::runSim({systest::playerElf(), "--card", card, "--seconds", "1.5", "--wav",
                            dir.file("start.wav")},
                           dir);
  long frame = firstSound(dir.file("start.wav"));
  if (init < 0 || ok < 0 || start < 0 || r.status != 0 || frame < 0) return false;
  std::string what = std::string("time to first sound, ") + kind + " first (ms)";
  if (kind[0] == 'M')
    row("time to mount, \"Initializing... \" to \"OK!\" (ms)", fmt("%.1f", (ok - init) * 1e3), "-",
        "lpc-sim --until each text, simulated time");
  row(what.c_str(), fmt("%.1f", (start + frame / 44100.0) * 1e3), "-",
      "lpc-sim: \"[audioStart]\" time + first non-fill frame of --wav / 44,100");
  return true;
}

}  // namespace

int main() {
  systest::ScratchDir dir("mod-bench");
  std::string log;
  if (!writeFile(dir.file("VIBRATO.MOD"), modgen::write(vibratoSong())) ||
      systest::sh("sox -n -r 44100 -b 16 -e signed -c 1 -t raw " + dir.file("TONE.RAW") +
                      " synth 0.5 sine 440 vol 0.5", &log) != 0) {
    std::fprintf(stderr, "bench_mod: cannot make the files\n%s", log.c_str());
    return 1;
  }
  const std::string mod = dir.file("mod.img"), raw = dir.file("raw.img");
  for (const auto& [card, file] : {std::pair{mod, dir.file("VIBRATO.MOD")}, std::pair{raw, dir.file("TONE.RAW")}}) {
    if (systest::sh("rm -f " + card + " && truncate -s 16M " + card + " && mkfs.fat -F 16 " + card +
                        " && MTOOLS_SKIP_CHECK=1 mcopy -i " + card + " " + file + " ::", &log) != 0) {
      std::fprintf(stderr, "bench_mod: cannot make the card\n%s", log.c_str());
      return 1;
    }
  }
  if (!songStats(mod, {}, dir.file("song.json"), dir) ||
      !songStats(mod, {"--keys", "0.001:a"}, dir.file("full.json"), dir) ||
      !songStats(mod, {"--keys", "0.001:t"}, dir.file("tracker.json"), dir))
    return 1;
  const systest::Json s = systest::readJson(dir.file("song.json"));
  const systest::Json full = systest::readJson(dir.file("full.json"));
  const systest::Json tracker = systest::readJson(dir.file("tracker.json"));
  double worst = 0;
  const double mixing = mixingPerFrameChannel(s, &worst);
  const std::string share = fmt("%.1f", s["cpu"]["share"].number() * 100);
  row("MOD playback, 4 channels, vibrato on all, whole song: CPU share (%)", share, "15 (aim 10)",
      "lpc-sim --stats cpu.share, reset to \"Played all\"");
  row("MOD playback, the same song in the full mix: CPU share (%)",
      fmt("%.1f", full["cpu"]["share"].number() * 100), ("at most the panned mix's " + share).c_str(),
      "lpc-sim --keys 0.001:a --stats cpu.share, reset to \"Played all\"");
  row("MOD playback, the same song with the tracker effects: CPU share (%)",
      fmt("%.1f", tracker["cpu"]["share"].number() * 100), ("at most the panned mix's " + share + " + 1").c_str(),
      "lpc-sim --keys 0.001:t --stats cpu.share, reset to \"Played all\"");
  row("MOD song, mixing (doMix without its ticks): cycles/frame/channel", fmt("%.2f", mixing), "10 (aim 8)",
      "lpc-sim --stats: doMix less FrameInterrupt, over DAC_ISR frames after the lead-in x 4");
  row("MOD song in the full mix, mixing: cycles/frame/channel", fmt("%.2f", mixingPerFrameChannel(full, nullptr)),
      "10 (aim 8)", "as above, the full-mix run");
  row("MOD song: ring underrun slots", fmt("%.0f", s["underruns"]["slots"].number()), "0",
      "lpc-sim --stats underruns");
  row("worst mixing pass, doMix with its tick (cycles)", fmt("%.0f", worst), "-",
      "lpc-sim --stats functions doMix worst, same song");
  row("worst mixing pass (ms)", fmt("%.2f", worst / kCclk * 1e3), "2.9 (ring slack at a pass start)",
      "worst cycles / 67.7376 MHz");
  for (const systest::Json& st : s["stacks"].items()) {
    const std::string mode = st["mode"].text();
    if (mode != "sys" && mode != "irq") continue;
    std::string figure = (mode == "sys" ? std::string("System") : std::string("IRQ")) +
                         " stack, deepest measured (bytes)";
    row(figure.c_str(), fmt("%.0f", st["deepest"].number()), "the static bound",
        "lpc-sim --stats stacks, the MOD song (pattern loads included)");
  }
  if (!startFigures("MOD", mod, dir) || !startFigures("RAW", raw, dir)) {
    std::fprintf(stderr, "bench_mod: the start-up runs failed\n");
    return 1;
  }
  return 0;
}
