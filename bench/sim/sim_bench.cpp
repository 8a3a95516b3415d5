// Runs the real image on the demo card for a fixed stretch of simulated time
// and prints how many simulated seconds lpc-sim covers per second of its own
// CPU time, pinned to one core: with symbols and --stats (function profile,
// stack check and ring watch), with symbols but no --stats (the stack check
// alone), and from the HEX image (no symbols, no hooks). CPU time, not the
// wall clock, so that the figure is the simulator's and not the machine's
// other load. Rows are "figure<TAB>value<TAB>limit", as the other benches
// print them.
#include <sched.h>
#include <sys/resource.h>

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

double childCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// CPU seconds (user and system) of one lpc-sim run; negative when it failed.
double timeRun(const std::vector<std::string>& args, const systest::ScratchDir& dir) {
  const double before = childCpuSeconds();
  systest::SimResult r = systest::runSim(args, dir);
  const double cpu = childCpuSeconds() - before;
  if (r.status != 0) {
    std::fprintf(stderr, "sim_bench: lpc-sim exited %d\n%s", r.status, r.errors.c_str());
    return -1;
  }
  return cpu;
}

// Keeps this process and the runs it starts on the core it is on now, so
// that no run migrates between cores (lpc-sim is single-threaded).
int pinToOneCore() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return -1;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string elf = argc > 1 ? argv[1] : systest::playerElf();
  const double seconds = argc > 2 ? std::strtod(argv[2], nullptr) : 20.0;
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
  if (pinToOneCore() < 0) std::fprintf(stderr, "sim_bench: cannot pin to one core; running unpinned\n");

  const Case cases[] = {
      {"ELF, --stats (profile, stack check, ring watch)", false, true},
      {"ELF, no --stats (stack check only)", false, false},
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
    // The better of two runs: CPU time still varies a little with the
    // caches and the clock of a shared machine.
    double best = -1;
    for (int i = 0; i < 2; ++i) {
      double cpu = timeRun(args, dir);
      if (cpu < 0) return 1;
      if (best < 0 || cpu < best) best = cpu;
    }
    double simulated = seconds;
    if (c.stats) simulated = systest::readJson(dir.file("stats.json"))["time"]["seconds"].number();
    std::printf("lpc-sim speed, demo card, %.0f simulated s, %s [simulated s per CPU s]\t%.2f\t"
                ">= 10\tbench/sim: lpc-sim's own CPU time (user and system), pinned to one core\n",
                seconds, c.name, simulated / best);
    std::fflush(stdout);
  }
  return 0;
}
