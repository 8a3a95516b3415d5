// Runs the real image on the demo card for a fixed stretch of simulated time
// and prints how many simulated seconds lpc-sim covers per wall second: with
// symbols and --stats (profiler, stack and ring watch on), with symbols but
// no --stats, and from the HEX image (no symbols, so none of those hooks).
// Rows are "figure<TAB>value<TAB>limit", as the other benches print them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/system/common/json.h"
#include "tests/system/common/systest.h"

namespace {

struct Case {
  const char* name;
  bool hex;
  bool stats;
};

// Wall seconds of one lpc-sim run; negative when it failed.
double timeRun(const std::vector<std::string>& args, const systest::ScratchDir& dir) {
  auto t0 = std::chrono::steady_clock::now();
  systest::SimResult r = systest::runSim(args, dir);
  auto t1 = std::chrono::steady_clock::now();
  if (r.status != 0) {
    std::fprintf(stderr, "sim_bench: lpc-sim exited %d\n%s", r.status, r.errors.c_str());
    return -1;
  }
  return std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string elf = argc > 1 ? argv[1] : systest::playerElf();
  const double seconds = argc > 2 ? std::strtod(argv[2], nullptr) : 15.0;
  std::string hex = elf;
  if (hex.size() > 4 && hex.compare(hex.size() - 4, 4, ".elf") == 0)
    hex.replace(hex.size() - 4, 4, ".hex");

  systest::ScratchDir dir("sim-bench");
  const std::string card = dir.file("demo-card.img");
  std::string log;
  if (systest::sh(systest::sourceDir() + "/scripts/make-demo-card " + card + " " +
                      PLAYER_HOST_BUILD, &log) != 0) {
    std::fprintf(stderr, "sim_bench: cannot make the demo card:\n%s", log.c_str());
    return 1;
  }

  const Case cases[] = {
      {"ELF, --stats (profiler, stack and ring watch)", false, true},
      {"ELF, no --stats (the same hooks, no file)", false, false},
      {"HEX, no symbols (no hooks)", true, false},
  };
  const std::string secs = std::to_string(seconds);
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.hex ? hex : elf, "--card", card, "--seed", "1",
                                     "--seconds", secs};
    if (c.stats) {
      args.push_back("--stats");
      args.push_back(dir.file("stats.json"));
    }
    // The better of two runs: the figure is the simulator's, not the
    // machine's other load.
    double best = -1;
    for (int i = 0; i < 2; ++i) {
      double wall = timeRun(args, dir);
      if (wall < 0) return 1;
      if (best < 0 || wall < best) best = wall;
    }
    double simulated = seconds;
    if (c.stats) simulated = systest::readJson(dir.file("stats.json"))["time"]["seconds"].number();
    std::printf("lpc-sim speed, demo card, %.0f simulated s, %s [x real time]\t%.2f\t>= 2 (aim 5)\n",
                seconds, c.name, simulated / best);
    std::fflush(stdout);
  }
  return 0;
}
