// modrender: renders a module as the player plays it, from the player's own
// code, to a WAV of the sent stream (16-bit mono, 44,100 frames a second).
#include <cstdio>
#include <string>
#include <vector>

#include "firmware/mod/modload.h"
#include "firmware/mod/modplay.h"
#include "firmware/mod/music.h"
#include "firmware/mod/samplestream.h"
#include "firmware/mod/tracker.h"
#include "tools/common/modheap.h"
#include "tools/common/modkind.h"
#include "tools/common/options.h"
#include "tools/common/songwalk.h"
#include "tools/common/userfile.h"
#include "tools/modrender/shim.h"

namespace {

// Runs the player's own code over one module file and saves the frames it sends. main checks the
// command line and the output paths, reads and classifies the file, lets judge describe it and
// pick the exit status, then calls fw::playMOD and collects the frames from modhost. The file, the
// frame limit and the player's switches pass through shared state in modhost and fw, so they must
// be set before playMOD. The status from judge is returned only when the outputs were written; a
// failed write replaces it.
constexpr uint32_t kRate = 44100;
constexpr double kDefaultSeconds = 600;

using tools::Status;
using enum tools::Status;

const char kUsage[] =
    "usage: modrender FILE.MOD [-o OUT.wav] [--raw OUT.raw] [--seconds N] [--full-mix] [--tracker]\n"
    "                 [--room] [--quiet]\n"
    "  -o         WAV of the sent stream (16-bit mono, 44100 Hz)\n"
    "  --raw      the same frames as little-endian int16, no header\n"
    "  --seconds  stop after this much output, as the next-file button would (600)\n"
    "  --full-mix every channel in the sent stream at full level, as the player's console key a sets\n"
    "  --tracker  the effects as the classic Amiga tracker played them, as the player's console key t sets\n"
    "  --room     as if the heap had room for every sample: none streams from the card\n"
    "  --quiet    do not print the console lines\n"
    "exit status:\n"
    "  0 rendered as written\n"
    "  1 the command line is wrong, or a file could not be read or written\n"
    "  2 rendered, but not as written: the song is empty\n"
    "  3 rendered, but the module is for another channel count: the player reads it as four channels\n"
    "  4 not a module the player reads: nothing rendered\n";

// Low byte first, as WAV and the raw output want it; module files are the other way round.
void put16(std::vector<uint8_t>& f, uint16_t v) {
  f.push_back(static_cast<uint8_t>(v & 0xFF));
  f.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first: 44100 (0xAC44) is written as 44 AC 00 00.
void put32(std::vector<uint8_t>& f, uint32_t v) {
  put16(f, static_cast<uint16_t>(v));
  put16(f, static_cast<uint16_t>(v >> 16));
}
// The terminating zero is not written, since WAV tags are bare characters.
void putText(std::vector<uint8_t>& f, const char* text) {
  for (; *text; ++text) f.push_back(static_cast<uint8_t>(*text));
}

// The frames as a WAV or bare; the reason when they cannot be written.
std::string writeFrames(const std::string& path, const std::vector<int16_t>& frames, bool wav) {
  std::vector<uint8_t> f;
  // Two bytes a frame: the default 600 seconds make 26,460,000 frames, so 52,920,000 bytes.
  const uint32_t data = static_cast<uint32_t>(frames.size() * 2);
  if (wav) {
    putText(f, "RIFF");
    // The RIFF size leaves out its own eight-byte header: 4 for WAVE, 24 for the format chunk and
    // 8 for the data chunk's header make 36.
    put32(f, 36 + data);
    putText(f, "WAVEfmt ");
    // A format chunk of 16 bytes: format 1 (PCM), one channel, the frame rate, 88,200 bytes a
    // second, 2 bytes a frame, 16 bits a sample. A change to the frame layout must change all of
    // these together.
    put32(f, 16);
    put16(f, 1);
    put16(f, 1);
    put32(f, kRate);
    put32(f, kRate * 2);
    put16(f, 2);
    put16(f, 16);
    putText(f, "data");
    put32(f, data);
  }
  // The cast keeps the two's complement bits, so -2 is written as FE FF.
  for (int16_t s : frames) put16(f, static_cast<uint16_t>(s));
  return tools::writeWhole(path, f.data(), f.size());
}

void printPlan(const tools::HeapPlan& plan) {
  std::printf("Heap plan (%u bytes):\n", tools::kHeapBytes);
  for (const tools::HeapBlock& b : plan.blocks) {
    // Number 0 marks a block without a number. Its name gets 11 columns, the same as 8 for a name,
    // a space and 2 for the number, so the sizes line up.
    if (b.number != 0) {
      std::printf("  %-8s %2u %5u\n", b.what, b.number, b.bytes);
    } else {
      std::printf("  %-11s %5u\n", b.what, b.bytes);
    }
  }
  std::printf("  total       %5u of %u; sample data %u bytes, room for sample blocks %u bytes\n",
              plan.total, tools::kHeapBytes, plan.sampleBytes, plan.sampleRoom);
}

// What the player will make of the module, said before it plays unless quiet;
// returns the status.
Status judge(const std::vector<uint8_t>& bytes, const tools::ModClass& kind, bool quiet, bool room) {
  const tools::HeapPlan plan = tools::planModHeap(bytes.data(), bytes.size());
  // With quiet, out is null and every message is skipped, but the status is worked out all the
  // same.
  std::FILE* out = quiet ? nullptr : stdout;
  if (out) printPlan(plan);
  // Tested before the song length, so an empty module for another channel count gives status 3,
  // not 2.
  if (kind.kind == tools::ModKind::OtherChannels) {
    if (out) std::fprintf(out, "A module for %s: the player reads it as four channels, so it sounds wrong.\n",
                kind.what.c_str());
    return kOtherChannels;
  }
  if (out && plan.streams) {
    std::string list;
    for (uint32_t n : tools::unplacedSamples(plan)) list += " " + std::to_string(n);
    std::fprintf(out, "Samples%s get no heap block and stream from the card%s.\n", list.c_str(),
                 room ? "; rendered as if the heap had room for them" : "");
  }
  if (fw::modSongLength(bytes.data()) == 0) {
    if (out) std::fprintf(out, "Its song length is 0: it plays nothing.\n");
    return kNotAsWritten;
  }
  // The song is walked only when there is someone to tell: a song without an end is still rendered
  // as written, so the result does not touch the status.
  if (out && tools::walkSong(bytes.data(), bytes.size()).end == tools::SongWalk::End::NeverEnds)
    std::fprintf(out, "It never ends: the player stays on it until next is pressed; rendered until --seconds.\n");
  return kAsWritten;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::Options o =
      tools::parseOptions(argc, argv, {{"-o", true}, {"--raw", true}, {"--seconds", true}, {"--full-mix", false},
                                       {"--tracker", false},                                        {"--room", false}, {"--quiet", false}});
  if (o.help) {
    std::fputs(kUsage, stdout);
    return kAsWritten;
  }
  double seconds = kDefaultSeconds;
  // The first error found is kept; each later check runs only while error is empty.
  std::string error = o.error;
  if (error.empty() && o.has("--seconds") && !tools::positiveSeconds(o.value("--seconds"), seconds))
    error = "--seconds wants a number of seconds above 0, not '" + o.value("--seconds") + "'";
  // Guarantees the one operand that is read below as the input path.
  if (error.empty() && o.operands.size() != 1) error = o.operands.empty() ? "no module given" : "one module at a time";
  if (!error.empty()) {
    std::fprintf(stderr, "modrender: %s (modrender --help for usage)\n", error.c_str());
    return kFailed;
  }
  // Known before a render of minutes, not after it.
  for (const char* out : {"-o", "--raw"}) {
    const std::string why = o.has(out) ? tools::notWritable(o.value(out)) : "";
    if (!why.empty()) {
      std::fprintf(stderr, "modrender: %s\n", why.c_str());
      return kFailed;
    }
  }
  const std::string input = o.operands[0];
  const bool quiet = o.has("--quiet");
  const tools::FileBytes file = tools::readUpTo(input, tools::kModuleFileMax);
  if (!file.error.empty()) {
    std::fprintf(stderr, "modrender: %s\n", file.error.c_str());
    return kFailed;
  }
  const std::vector<uint8_t>& bytes = file.bytes;
  // Gets the file's size besides the count of bytes read, because the read is limited to
  // kModuleFileMax.
  const tools::ModClass kind = tools::classifyModule(bytes.data(), bytes.size(), file.size);
  if (kind.kind == tools::ModKind::NotModule) {
    std::fprintf(stderr, "modrender: %s is not a module the player reads: %s; nothing rendered\n",
                 input.c_str(), kind.what.c_str());
    return kNotModule;
  }
  modhost::setFile(bytes);
  const bool room = o.has("--room");
  const Status status = judge(bytes, kind, quiet, room);
  // Room beyond the heap for the largest samples the headers can announce.
  std::vector<uint8_t> sampleRoom(room ? fw::kModNumSamples * 0x20000u : 0);
  // The player gets a bare pointer, so sampleRoom has to live until playMOD returns. Each slot of
  // 0x20000 bytes holds the longest length a header can state, 65535 words or 131070 bytes.
  // Without --room the pointer is null and the size 0.
  fw::pSampleRoom = room ? sampleRoom.data() : nullptr;
  fw::iSampleRoomBytes = static_cast<uint32_t>(sampleRoom.size());
  modhost::setEcho(!quiet);
  // The cast drops a part of a frame: 0.5 seconds give 22050 frames, and 0.00001 seconds give 0.
  modhost::setFrameLimit(static_cast<uint64_t>(seconds * kRate));
  modhost::resetCapture();
  fw::SetFullMix(o.has("--full-mix"));
  fw::SetTrackerEffects(o.has("--tracker"));
  fw::playMOD(input.c_str());

  const std::vector<int16_t>& frames = modhost::sent();
  if (!quiet) std::printf("Sent %zu frames (%.3f s)\n", frames.size(), frames.size() / double(kRate));
  // One render can feed both outputs. The WAV goes first, and if it fails the raw file is not
  // attempted.
  for (const auto& [name, wav] : {std::pair{"-o", true}, std::pair{"--raw", false}}) {
    const std::string why = o.has(name) ? writeFrames(o.value(name), frames, wav) : "";
    if (!why.empty()) {
      std::fprintf(stderr, "modrender: %s\n", why.c_str());
      return kFailed;
    }
  }
  return status;
}
