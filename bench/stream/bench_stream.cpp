// Streamed samples on the real image in lpc-sim: four channels playing
// samples that do not fit the heap, all four notes starting together every
// 16 rows. Per case: the whole song's CPU share, the ring underruns, the
// worst doMix against the ring's slack, and the frames that differ from
// modrender --room (the judge: a pass that outlasts the slack sends a frame
// before every channel is mixed into it). Then the demo card's STREAMS.MOD:
// its own CPU share at card latencies from 100 to 5000 us. Prints "figure<TAB>value<TAB>limit<TAB>how".
#include <cstdio>
#include <string>
#include <vector>

#include "tools/modgen/modgen.h"
#include "tests/system/common/json.h"
#include "tests/system/common/systest.h"

namespace {

constexpr double kCclk = 67737600;
constexpr int16_t kFill = 31;

struct Case {
  const char* what;
  int period;
  int latency;
  bool fragmented;
};

std::string fmt(const char* f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

void row(const std::string& figure, const std::string& value, const char* limit, const std::string& how) {
  std::printf("%s\t%s\t%s\t%s\n", figure.c_str(), value.c_str(), limit, how.c_str());
}

// A card holding the module; fragmented: spread over the holes of 48 deleted
// 1 KB files at one sector a cluster.
bool makeCard(const systest::ScratchDir& dir, const std::string& mod, bool fragmented, std::string& log) {
  const std::string img = dir.file("card.img");
  std::string cmd = "rm -f " + img + " && truncate -s 32M " + img + " && mkfs.fat -F 16 -s 1 " + img;
  if (fragmented) {
    cmd += " && for i in $(seq 10 57); do head -c 1024 /dev/zero > " + dir.file("F") + "$i.BIN; done";
    cmd += " && MTOOLS_SKIP_CHECK=1 mcopy -i " + img + " " + dir.file("F") + "*.BIN ::";
    cmd += " && for i in $(seq 10 2 57); do MTOOLS_SKIP_CHECK=1 mdel -i " + img + " ::F$i.BIN; done";
  }
  cmd += " && MTOOLS_SKIP_CHECK=1 mcopy -i " + img + " " + mod + " ::";
  return systest::sh(cmd, &log) == 0;
}

// Frames of the capture that differ from the reference, both silent aside.
size_t mismatches(const std::vector<int16_t>& ref, const std::vector<int16_t>& cap) {
  size_t start = 0;
  while (start < cap.size() && cap[start] == 0) ++start;
  size_t bad = 0;
  for (size_t i = 0; i < ref.size() && start + i < cap.size(); ++i) {
    const int16_t a = ref[i], b = cap[start + i];
    if (a != b && !((a == kFill || a == 0) && (b == kFill || b == 0))) ++bad;
  }
  return bad + (cap.size() - start < ref.size() ? ref.size() - (cap.size() - start) : 0);
}

// The demo's streamed module: the CPU it keeps busy between the start of its
// playback and the start of the file after it, from two runs of the same
// deterministic simulation stopped there; and the deepest System stack up to
// there, the deepest the player is measured to reach.
bool demoModule(int latency, double& deepest) {
  systest::ScratchDir dir("stream-bench-demo");
  const std::string us = std::to_string(latency);
  const std::string card = dir.file("demo-card.img");
  std::string log;
  if (systest::sh(systest::sourceDir() + "/scripts/make-demo-card " + card + " " + PLAYER_HOST_BUILD, &log) != 0) {
    std::fprintf(stderr, "bench_stream: cannot make the demo card\n%s", log.c_str());
    return false;
  }
  double busy[2] = {}, seconds[2] = {};
  const char* until[2] = {"Playing file STREAMS.MOD", "Playing file CHORD.RAW"};
  for (int i = 0; i < 2; ++i) {
    auto r = systest::runSim({systest::playerElf(), "--card", card, "--battery", "3.7", "--card-latency", us,
                              "--until", until[i], "--seconds", "120", "--stats", dir.file("s.json")},
                             dir);
    if (r.status != 0) {
      std::fprintf(stderr, "bench_stream: lpc-sim exited %d\n%s", r.status, r.errors.c_str());
      return false;
    }
    const systest::Json s = systest::readJson(dir.file("s.json"));
    busy[i] = s["cpu"]["busy_cycles"].number();
    seconds[i] = s["time"]["seconds"].number();
    for (const systest::Json& st : s["stacks"].items())
      if (st["mode"].text() == "sys" && st["deepest"].number() > deepest) deepest = st["deepest"].number();
  }
  row("streamed samples, the demo's STREAMS.MOD, " + us + " us: CPU share (%)",
      fmt("%.1f", 100 * (busy[1] - busy[0]) / ((seconds[1] - seconds[0]) * kCclk)), latency <= 300 ? "20" : "-",
      "bench/stream: the demo card, lpc-sim --stats busy cycles from its start to the next file's");
  return true;
}

}  // namespace

int main() {
  const Case cases[] = {
      {"period 113, 100 us", 113, 100, false},  {"period 113, 300 us", 113, 300, false},
      {"period 113, 300 us, fragmented file", 113, 300, true}, {"period 113, 1000 us", 113, 1000, false},
      {"period 113, 2000 us", 113, 2000, false},              {"period 113, 5000 us", 113, 5000, false},
      {"period 80 (step 1.0), 300 us", 80, 300, false},       {"period 57 (step 1.4), 100 us", 57, 100, false},
  };
  for (const Case& c : cases) {
    systest::ScratchDir dir("stream-bench");
    const std::string mod = dir.file("STREAM.MOD");
    const std::vector<uint8_t> bytes = modgen::write(modgen::streamBench(c.period));
    systest::writeFile(mod, std::string(bytes.begin(), bytes.end()));
    std::string log;
    if (!makeCard(dir, mod, c.fragmented, log) ||
        systest::sh(std::string(PLAYER_MODRENDER) + " " + mod + " --quiet --room --raw " + dir.file("ref.raw"),
                    &log) != 0) {
      std::fprintf(stderr, "bench_stream: cannot make the card or the reference\n%s", log.c_str());
      return 1;
    }
    const std::vector<int16_t> ref = systest::readPcm16(dir.file("ref.raw"));
    // A card too slow for the song stretches it: underruns replay the ring.
    const double seconds = 3 * (ref.size() / 44100.0) + 3;
    auto r = systest::runSim({systest::playerElf(), "--card", dir.file("card.img"), "--card-latency",
                              std::to_string(c.latency), "--seconds", std::to_string(seconds),
                              "--until", "Closing...", "--wav", dir.file("out.wav"), "--stats",
                              dir.file("s.json")},
                             dir);
    if (r.status != 0) {
      std::fprintf(stderr, "bench_stream: lpc-sim exited %d\n%s", r.status, r.errors.c_str());
      return 1;
    }
    const systest::Json s = systest::readJson(dir.file("s.json"));
    double worst = 0;
    for (const systest::Json& f : s["functions"].items())
      if (f["name"].text() == "fw::doMix()") worst = f["worst"].number();
    const std::string what = std::string("streamed samples, ") + c.what;
    const std::string how = "bench/stream: 4 channels of 8 KB samples from the card, all four notes every 16 rows";
    const bool main = c.period == 113 && !c.fragmented && c.latency <= 300;
    row(what + ": whole-song CPU share (%)", fmt("%.1f", s["cpu"]["share"].number() * 100), main ? "30" : "-",
        how + ", lpc-sim --stats cpu.share (the card reads between passes included)");
    row(what + ": worst mixing pass with its refills (ms)", fmt("%.2f", worst / kCclk * 1e3),
        "2.9 (ring slack at a pass start)", how + ", doMix worst / 67.7376 MHz");
    row(what + ": ring underrun slots", fmt("%.0f", s["underruns"]["slots"].number()), main ? "0" : "-",
        how + ", lpc-sim --stats underruns");
    row(what + ": frames unlike modrender --room", fmt("%.0f", static_cast<double>(mismatches(ref, systest::readWav(dir.file("out.wav"))))),
        main ? "0" : "-", how + ", the DAC capture against the render with room for every sample");
  }
  double deepest = 0;
  for (const int latency : {100, 300, 1000, 2000, 5000})
    if (!demoModule(latency, deepest)) return 1;
  row("System stack, deepest measured, the demo card to the end of STREAMS.MOD (bytes)", fmt("%.0f", deepest),
      "the static bound", "bench/stream: the demo card at 100 to 5000 us, lpc-sim --stats stacks");
  return 0;
}
