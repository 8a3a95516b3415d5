// Streams a 60-second RAW file through the real image in lpc-sim, once per
// card latency, and prints what docs/raw-streaming.md reports: late sectors,
// the CPU share of the RAW path and the worst block time against a half.
// Latencies in microseconds on the command line; 100 to 5000 by default.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/system/common/json.h"
#include "tests/system/common/systest.h"

namespace {

constexpr double kHalfMicros = 256 / 44100.0 * 1e6;  // one ring half, about 5.8 ms

// Self cycles, or work (callees in, interrupts out), of the functions whose
// names start with `prefix`.
double cycles(const systest::Json& stats, const std::string& prefix, bool self) {
  double sum = 0;
  for (const systest::Json& f : stats["functions"].items())
    if (f["name"].text().rfind(prefix, 0) == 0) sum += f[self ? "self" : "work"].number();
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> latencies = {100, 300, 1000, 2000, 5000};
  if (argc > 1) {
    latencies.clear();
    for (int i = 1; i < argc; ++i) latencies.push_back(std::strtod(argv[i], nullptr));
  }
  systest::ScratchDir dir("raw-bench");
  const std::string raw = dir.file("MINUTE.RAW");
  std::string log;
  if (systest::sh("sox -R -n -r 44100 -b 16 -c 1 -e signed-integer -t raw " + raw +
                      " synth 60 sine 100-9000 vol 0.7", &log) != 0 ||
      systest::sh("truncate -s 64M " + dir.file("card.img") + " && mkfs.fat -F 16 " +
                      dir.file("card.img") + " && MTOOLS_SKIP_CHECK=1 mcopy -i " +
                      dir.file("card.img") + " " + raw + " ::", &log) != 0) {
    std::fprintf(stderr, "raw_bench: cannot make the card:\n%s", log.c_str());
    return 1;
  }
  std::printf("latency_us  late_slots  cpu_share  raw_path_share  blocks  worst_block_us  "
              "mean_block_us  worst_of_half\n");
  for (double us : latencies) {
    const std::string stats = dir.file("stats.json");
    auto r = systest::runSim({systest::playerElf(), "--card", dir.file("card.img"),
                              "--card-latency", std::to_string(us), "--until", "Played all",
                              "--seconds", "70", "--stats", stats},
                             dir);
    if (r.status != 0) {
      std::fprintf(stderr, "raw_bench: lpc-sim exited %d\n%s", r.status, r.errors.c_str());
      return 1;
    }
    const systest::Json s = systest::readJson(stats);
    // The primed start replays the first two sectors while the heap map
    // prints: that stretch is by design; any later one is a late sector.
    double late = 0;
    const systest::Json& stretches = s["underruns"]["stretches"];
    for (size_t i = 1; i < stretches.size(); ++i) late += stretches[i]["frames"].number();
    if (s["underruns"]["slots"].number() > 0 && stretches.size() == 0) late = -1;
    const double total = s["time"]["cycles"].number();
    // The handlers' own time, the converters, and the foreground's block
    // starts with their command, the looks for each block's token (and any
    // wait for it), the battery and the LEDs.
    const double path = cycles(s, "DAC_ISR", true) + cycles(s, "SD_ReadBlock_ISR", true) +
                        cycles(s, "fw::Signed16Bit(", false) + cycles(s, "fw::Unsigned16Bit(", false) +
                        cycles(s, "fw::SD_BeginReadBlock(", false) + cycles(s, "fw::SD_BytesLeftToRead(", false) +
                        cycles(s, "fw::readBatt()", false) + cycles(s, "fw::ledStep(", false);
    const systest::Json& b = s["card"]["blocks"];
    std::printf("%10.0f  %10.0f  %9.4f  %14.4f  %6.0f  %14.1f  %13.1f  %13.2f\n", us, late,
                s["cpu"]["share"].number(), total > 0 ? path / total : 0, b["count"].number(),
                b["worst_us"].number(), b["mean_us"].number(),
                b["worst_us"].number() / kHalfMicros);
    std::fflush(stdout);
  }
  return 0;
}
