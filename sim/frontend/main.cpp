// lpc-sim: runs a firmware image on the simulated LPC2103 and its board.
#include <cstdio>
#include <memory>

#include "sim/frontend/gdb_session.h"
#include "sim/frontend/isp_session.h"
#include "sim/frontend/options.h"
#include "sim/frontend/simulation.h"

int main(int argc, char** argv) {
  using namespace sim::frontend;
  Options options;
  std::string error = parseOptions(argc, argv, options);
  if (!error.empty()) {
    std::fprintf(stderr, "lpc-sim: %s\n%s", error.c_str(), usage());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(usage(), stdout);
    return kExitOk;
  }
  std::string flashScratch;
  struct Cleanup {
    std::string& path;
    ~Cleanup() { if (!path.empty()) std::remove(path.c_str()); }
  } cleanup{flashScratch};
  // The terminal stays open for the whole run, as the board's serial port
  // does, so that the flashing tool reads the Go answer in its own time.
  IspSession isp;
  if (options.isp) {
    if (int status = loadInitialFlash(options, isp.bootLoader(), error); status != 0) {
      std::fprintf(stderr, "lpc-sim: %s\n", error.c_str());
      return status;
    }
    if (!isp.open(error)) {
      std::fprintf(stderr, "lpc-sim: %s\n", error.c_str());
      return kExitUsage;
    }
    isp.serve();
    if (int status = handOverFlash(isp.bootLoader(), options, flashScratch, error); status != 0) {
      std::fprintf(stderr, "lpc-sim: %s\n", error.c_str());
      return status;
    }
  }
  Simulation sim(options);
  if (int status = sim.prepare(error); status != 0) {
    std::fprintf(stderr, "lpc-sim: %s\n", error.c_str());
    return status;
  }
  std::unique_ptr<GdbSession> gdb;
  if (options.gdbPort >= 0) {
    gdb = std::make_unique<GdbSession>(sim);
    if (!gdb->listen(options.gdbPort, error) || !gdb->attach(error)) {
      std::fprintf(stderr, "lpc-sim: %s\n", error.c_str());
      return kExitUsage;
    }
  }
  Outcome outcome = sim.run();
  if (gdb) gdb->finish(outcome);
  switch (outcome) {
    case Outcome::TimeUp:
    case Outcome::TextSeen:
      return kExitOk;
    case Outcome::TextNeverCame:
      std::fprintf(stderr, "lpc-sim: the console never printed \"%s\"\n", options.until.c_str());
      return kExitNoText;
    case Outcome::Fault:
      std::fputs(sim.faultReport().c_str(), stderr);
      return kExitFault;
  }
  return kExitFault;
}
