// modrender: renders a module as the player plays it, from the player's own
// code, to a WAV of the sent stream (16-bit mono, 44,100 frames a second).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "firmware/mod/modplay.h"
#include "firmware/mod/music.h"
#include "tools/common/modheap.h"
#include "tools/modrender/shim.h"

namespace {

constexpr uint32_t kRate = 44100;

struct Options {
  std::string input;
  std::string wav;
  std::string raw;
  double seconds = 600;
  bool quiet = false;
};

void usage() {
  std::fprintf(stderr,
               "usage: modrender FILE.MOD [-o OUT.wav] [--raw OUT.raw] [--seconds N] [--full-mix] [--quiet]\n"
               "  -o       WAV of the sent stream (16-bit mono, 44100 Hz)\n"
               "  --raw    the same frames as little-endian int16, no header\n"
               "  --seconds  stop after this much output, as the next-file button would (600)\n"
               "  --full-mix  every channel in the sent stream at full level, as console key a sets\n"
               "  --quiet  do not print the console lines\n"
               "exit status: 0 played, 1 usage or file error, 2 played but the module does not fit the heap\n");
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&](std::string& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    std::string v;
    if (a == "-o") {
      if (!next(o.wav)) return false;
    } else if (a == "--raw") {
      if (!next(o.raw)) return false;
    } else if (a == "--seconds") {
      if (!next(v)) return false;
      o.seconds = std::strtod(v.c_str(), nullptr);
    } else if (a == "--full-mix") {
      fw::SetFullMix(true);
    } else if (a == "--quiet") {
      o.quiet = true;
    } else if (!a.empty() && a[0] != '-' && o.input.empty()) {
      o.input = a;
    } else {
      return false;
    }
  }
  return !o.input.empty();
}

void put16(std::ofstream& f, uint16_t v) {
  const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  f.write(b, 2);
}
void put32(std::ofstream& f, uint32_t v) {
  put16(f, static_cast<uint16_t>(v));
  put16(f, static_cast<uint16_t>(v >> 16));
}

bool writeFrames(const std::string& path, const std::vector<int16_t>& frames, bool wav) {
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  const uint32_t data = static_cast<uint32_t>(frames.size() * 2);
  if (wav) {
    f.write("RIFF", 4);
    put32(f, 36 + data);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);
    put16(f, 1);
    put32(f, kRate);
    put32(f, kRate * 2);
    put16(f, 2);
    put16(f, 16);
    f.write("data", 4);
    put32(f, data);
  }
  for (int16_t s : frames) put16(f, static_cast<uint16_t>(s));
  return static_cast<bool>(f);
}

void printPlan(const tools::HeapPlan& plan) {
  std::printf("Heap plan (%u bytes):\n", tools::kHeapBytes);
  for (const tools::HeapBlock& b : plan.blocks) {
    if (b.number != 0) {
      std::printf("  %-8s %2u %5u\n", b.what, b.number, b.bytes);
    } else {
      std::printf("  %-11s %5u\n", b.what, b.bytes);
    }
  }
  std::printf("  total       %5u of %u; sample data %u bytes, room for sample blocks %u bytes\n",
              plan.total, tools::kHeapBytes, plan.sampleBytes, plan.sampleRoom);
  if (!plan.fits) {
    std::printf("The module does not fit the heap: its blocks need %u bytes more than the "
                "player has; samples without a block stay silent.\n",
                plan.total - tools::kHeapBytes);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    usage();
    return 1;
  }
  std::ifstream in(o.input, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "modrender: cannot open %s\n", o.input.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const tools::HeapPlan plan = tools::planModHeap(bytes.data(), bytes.size());
  if (!o.quiet) printPlan(plan);

  modhost::setFile(std::move(bytes));
  modhost::setEcho(!o.quiet);
  modhost::setFrameLimit(static_cast<uint64_t>(o.seconds * kRate));
  modhost::resetCapture();
  fw::playMOD(o.input.c_str());

  const std::vector<int16_t>& frames = modhost::sent();
  if (!o.quiet) std::printf("Sent %zu frames (%.3f s)\n", frames.size(), frames.size() / double(kRate));
  if (!o.wav.empty() && !writeFrames(o.wav, frames, true)) {
    std::fprintf(stderr, "modrender: cannot write %s\n", o.wav.c_str());
    return 1;
  }
  if (!o.raw.empty() && !writeFrames(o.raw, frames, false)) {
    std::fprintf(stderr, "modrender: cannot write %s\n", o.raw.c_str());
    return 1;
  }
  return plan.fits ? 0 : 2;
}
