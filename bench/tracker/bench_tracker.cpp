// The tracker effects on real-world modules: each module of a folder
// rendered by the player (modrender --tracker --full-mix --room), by
// libopenmpt (mono, 44.1 kHz, nearest, no ramping) and by libxmp, compared
// by the correlation of their log semitone-band energies every 20 ms, of
// their envelopes and by their lengths; the player's ticks against libxmp's.
// Prints "figure<TAB>value<TAB>limit<TAB>how" lines; --table adds a line per
// module and the effects under which its ticks differ most.
//
//   bench_tracker FOLDER [--table]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/unit/mod/peers.h"

namespace {

// One module's measurements, filled by measure() and read by main() for the table and the medians.
// All three likenesses are taken against libopenmpt's render: the player with tracker effects on,
// with them off, and libxmp.
struct Result {
  std::string name;
  peers::Likeness on, off, xmp;
  double tickShare = 0;  // channel-ticks that sound alike
  // ticks counts only those both traces have; the surplus of the longer one goes into
  // tickLengthDiff.
  size_t ticks = 0, tickLengthDiff = 0;
  std::map<std::string, size_t> byEffect;  // differing channel-ticks by the row's effect
};

// A file that cannot be opened reads as empty, with no error raised here.
std::vector<uint8_t> readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Folds an effect and its parameter into a label for counting, so 0xC with any parameter is "Cxy",
// and 0 with 0x37 is "0xy", apart from "none".
std::string effectName(uint8_t e, uint8_t x) {
  char b[8];
  if (e == 0 && x == 0) return "none";
  // Under 0xE the parameter's high digit selects the effect, so it stays in the label: 0x93 gives
  // "E9y".
  if (e == 0xE) std::snprintf(b, sizeof b, "E%Xy", x >> 4);
  else std::snprintf(b, sizeof b, "%Xxy", e);
  return b;
}

Result measure(const std::filesystem::path& path) {
  Result r;
  r.name = path.filename().string();
  const std::vector<uint8_t> file = readFile(path);
  const std::vector<int16_t> mpt = peers::openmptRender(file);
  const std::vector<int16_t> xmp = peers::xmpRender(file);
  for (bool tracker : {true, false}) {
    const peers::OurRender ours = peers::ourRender(file, tracker);
    (tracker ? r.on : r.off) = peers::compare(ours.pcm, ours.frames, mpt, mpt.size());
  }
  r.xmp = peers::compare(xmp, xmp.size(), mpt, mpt.size());
  // Both traces get the same cap, 120,000 ticks, so neither side is favoured when lengths are
  // compared.
  constexpr size_t kMostTicks = 600 * 50 * 4;
  const peers::Trace ours = peers::ourTicks(file, true, kMostTicks);
  const peers::Trace theirs = peers::xmpTicks(file, kMostTicks);
  const std::vector<peers::Difference> d = peers::differences(ours, theirs);
  r.ticks = std::min(ours.ticks.size(), theirs.ticks.size());
  r.tickLengthDiff = std::max(ours.ticks.size(), theirs.ticks.size()) - r.ticks;
  // Four channels a tick: 200 differences over 1,000 common ticks give 1 - 200/4000 = 0.95.
  // Without the zero case an empty trace would divide 0 by 0, and the NaN would upset the sort in
  // median().
  r.tickShare = r.ticks == 0 ? 0 : 1 - double(d.size()) / double(4 * r.ticks);
  for (const peers::Difference& x : d) {
    // The difference is booked under the effect libxmp's trace holds at that very tick. One that
    // outlasts its row is therefore counted under the later rows' effects too.
    const peers::Voice& v = theirs.ticks[x.tick][static_cast<size_t>(x.channel)];
    ++r.byEffect[effectName(v.effect, v.param)];
  }
  return r;
}

// Takes its own copy because it sorts. An even count averages the middle two: 0.90, 0.96, 0.98 and
// 1.00 give 0.97.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each figure is sorted on its own, so two medians may come from different modules.
template <typename F>
double medianOf(const std::vector<Result>& rs, F f) {
  std::vector<double> v;
  for (const Result& r : rs) v.push_back(f(r));
  return median(v);
}

// The limit is only printed; nothing here compares the value with it, and the exit status does not
// depend on it.
void row(const std::string& figure, double value, const char* limit, const std::string& how) {
  std::printf("%s\t%.3f\t%s\t%s\n", figure.c_str(), value, limit, how.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_tracker FOLDER [--table]\n");
    return 1;
  }
  const bool table = argc > 2 && std::string(argv[2]) == "--table";
  std::vector<std::filesystem::path> paths;
  // Subfolders are not entered, and the extension must match in lower case.
  for (const auto& e : std::filesystem::directory_iterator(argv[1]))
    if (e.path().extension() == ".mod") paths.push_back(e.path());
  // Directory order is unspecified; sorting keeps the table's rows in the same order between runs.
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    std::fprintf(stderr, "bench_tracker: no .mod in %s\n", argv[1]);
    // Differs from the usage error's 1, so a caller can tell an empty folder from a wrong call.
    return 77;
  }
  std::vector<Result> rs;
  for (const auto& p : paths) rs.push_back(measure(p));
  if (table) {
    std::printf("| Module | bands, tracker | bands, as written | libxmp | envelope, tracker | length | ticks alike "
                "| most differing ticks under |\n|---|---|---|---|---|---|---|---|\n");
    for (const Result& r : rs) {
      // The count comes first in the pair so that sorting ranks by it; the reverse iterators put
      // the largest first, and equal counts fall in reverse order of label.
      std::vector<std::pair<size_t, std::string>> top;
      for (const auto& [e, n] : r.byEffect) top.push_back({n, e});
      std::sort(top.rbegin(), top.rend());
      std::string most;
      for (size_t i = 0; i < std::min<size_t>(3, top.size()); ++i)
        most += (i ? ", " : "") + top[i].second + " " + std::to_string(top[i].first);
      // The temporary string behind the "ticks apart" text lives until the whole printf call ends,
      // so its c_str() is valid there.
      std::printf("| %s | %.3f | %.3f | %.3f | %.3f | %.3f | %.3f%s | %s |\n", r.name.c_str(), r.on.bands,
                  r.off.bands, r.xmp.bands, r.on.envelope, r.on.lengthRatio, r.tickShare,
                  r.tickLengthDiff ? (" (" + std::to_string(r.tickLengthDiff) + " ticks apart)").c_str() : "",
                  most.c_str());
    }
  }
  const std::string n = std::to_string(rs.size());
  const std::string how = "bench/tracker: " + n + " modules of Debian's game data (scripts/fetch-modules), "
                          "whole songs, against libopenmpt (mono, 44.1 kHz, nearest, no ramping)";
  row("tracker effects: median band correlation against libopenmpt", medianOf(rs, [](auto& r) { return r.on.bands; }),
      "at least 0.985", how + "; log semitone-band energies every 20 ms, full mix, room for every sample");
  row("effects as written: median band correlation against libopenmpt",
      medianOf(rs, [](auto& r) { return r.off.bands; }), "-", how);
  row("libxmp: median band correlation against libopenmpt", medianOf(rs, [](auto& r) { return r.xmp.bands; }), "-",
      how + "; libxmp in its ProTracker mode, for scale");
  row("tracker effects: median envelope correlation against libopenmpt",
      medianOf(rs, [](auto& r) { return r.on.envelope; }), "at least 0.99", how + "; RMS per 1,024 frames");
  size_t within = 0;
  // Each comparison adds 0 or 1, and both bounds count as within.
  for (const Result& r : rs) within += r.on.lengthRatio >= 0.98 && r.on.lengthRatio <= 1.02;
  // Printed without row(), whose value is a single number, while this one reads "n of m".
  std::printf("tracker effects: song lengths within 2 %% of libopenmpt's\t%zu of %zu\tall\t%s\n", within, rs.size(),
              how.c_str());
  row("tracker effects: median share of channel-ticks sounding as libxmp's",
      medianOf(rs, [](auto& r) { return r.tickShare; }), "-",
      "bench/tracker: period within 0.6 %, volume, sample and restarts on every tick, libxmp in its ProTracker mode");
  return 0;
}
