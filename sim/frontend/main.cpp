// lpc-sim: runs a firmware image on the simulated LPC2103 and its board.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include "sim/frontend/gdb_session.h"
#include "sim/frontend/isp_session.h"
#include "sim/frontend/options.h"
#include "sim/frontend/simulation.h"

namespace {

using namespace sim::frontend;

Simulation* running = nullptr;

void onStopSignal(int signal) { running->stop(signal); }

// SIGINT, SIGTERM and SIGHUP end the run as its time limit would: the WAV
// header, the stats and the LED trace are written before the process goes.
void catchStopSignals(Simulation& sim) {
  running = &sim;
  struct sigaction action{};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

const char* signalName(int signal) {
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// The whole run; `signal` is set when one stopped it.
int runSimulator(int argc, char** argv, int& signal) {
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
  catchStopSignals(sim);
  Outcome outcome = sim.run();
  if (gdb) gdb->finish(outcome);
  switch (outcome) {
    case Outcome::Stopped:
      signal = sim.stopSignal();
      std::fprintf(stderr, "lpc-sim: stopped by %s at %.3f simulated seconds; the outputs are complete\n",
                   signalName(signal), sim.system().secondsAt(sim.core().cycles()));
      return kExitOk;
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

}  // namespace

// Once everything is closed (the terminal restored), a stop signal ends the
// process as the signal would, so that the shell sees it.
int main(int argc, char** argv) {
  int signal = 0;
  const int status = runSimulator(argc, argv, signal);
  if (signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  return status;
}
