// The few C functions the page's worker calls: one board, and mkcard's build
// and check over files in the module's in-memory file system.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tools/mkcard/build.h"
#include "tools/mkcard/check.h"
#include "tools/mkcard/names.h"
#include "web/core/board.h"
#include "web/core/json_text.h"

namespace {

web::Board board;
std::string text;  // the last string handed out
uint32_t state[12];

const char* hand(std::string s) {
  text = std::move(s);
  return text.c_str();
}

std::string readAll(const char* path) {
  std::string s;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

}  // namespace

extern "C" {

// Boots the board with `flash` and the card at `cardPath` ("" for none);
// returns "" or why it could not.
EMSCRIPTEN_KEEPALIVE const char* boardBoot(const uint8_t* flash, size_t bytes, const char* cardPath) {
  std::string error;
  if (!board.boot(std::vector<uint8_t>(flash, flash + bytes), cardPath, error)) return hand(error);
  return hand("");
}

EMSCRIPTEN_KEEPALIVE void boardRun(double seconds) { board.run(seconds); }
EMSCRIPTEN_KEEPALIVE double boardSeconds() { return board.seconds(); }
EMSCRIPTEN_KEEPALIVE void boardPress(int button, double seconds) { board.press(static_cast<sim::Button>(button), seconds); }
EMSCRIPTEN_KEEPALIVE void boardKey(const char* keys) { board.key(keys); }
EMSCRIPTEN_KEEPALIVE void boardBattery(double volts) { board.setBatteryVolts(volts); }
EMSCRIPTEN_KEEPALIVE const char* boardFault() { return board.fault().c_str(); }

// Everything since boot, for the worker to take what is new.
EMSCRIPTEN_KEEPALIVE const char* boardConsole() { return board.console().c_str(); }
EMSCRIPTEN_KEEPALIVE size_t boardConsoleBytes() { return board.console().size(); }
// When console byte `index` left the UART, in simulated seconds.
EMSCRIPTEN_KEEPALIVE double boardConsoleSeconds(size_t index) {
  sim::System* s = board.system();
  return s && index < s->consoleOut().size() ? s->secondsAt(s->consoleOut()[index].at) : 0;
}
EMSCRIPTEN_KEEPALIVE const int16_t* boardFrames() { return board.frames().data(); }
EMSCRIPTEN_KEEPALIVE size_t boardFrameCount() { return board.frames().size(); }

// LEDs P0.2 and P0.18, the DAC's enable and registers 1..4, the battery's
// A/D reading.
EMSCRIPTEN_KEEPALIVE const uint32_t* boardState() {
  sim::System* s = board.system();
  if (!s) return state;
  state[0] = s->leds().level(sim::Leds::kPinA);
  state[1] = s->leds().level(sim::Leds::kPinB);
  state[2] = s->dac().enabled();
  for (unsigned r = 1; r <= 4; ++r) state[2 + r] = s->dac().reg(r);
  state[7] = s->battery().raw();
  return state;
}

// What mkcard makes of a file by its name: 0 module, 1 RAW, 2 audio it
// converts, 3 anything else.
EMSCRIPTEN_KEEPALIVE int cardKind(const char* name) { return static_cast<int>(mkcard::kindOf(name)); }

// mkcard -o IMAGE INPUT...: inputs separated by newlines; returns
// "STATUS\nLOG" with mkcard's exit status and all it printed.
EMSCRIPTEN_KEEPALIVE const char* cardBuild(const char* image, const char* inputs) {
  // Emscripten's umask starts at 0777, which would make mkcard's image
  // unwritable to itself; a desktop's usual one.
  ::umask(022);
  mkcard::BuildOptions o;
  o.image = image;
  std::string all = inputs;
  for (size_t at = 0; at < all.size();) {
    size_t nl = all.find('\n', at);
    if (nl == std::string::npos) nl = all.size();
    if (nl > at) o.inputs.push_back({all.substr(at, nl - at), ""});
    at = nl + 1;
  }
  const char* logPath = "/tmp/mkcard.log";
  std::FILE* log = std::fopen(logPath, "w");
  const int status = mkcard::buildCard(o, log);
  std::fclose(log);
  return hand(std::to_string(status) + "\n" + readAll(logPath));
}

// mkcard --check IMAGE as JSON: the report's text, and each entry's name,
// size and verdict for the listing.
EMSCRIPTEN_KEEPALIVE const char* cardCheck(const char* image) {
  const mkcard::CardReport r = mkcard::checkCard(image);
  const char* outPath = "/tmp/check.txt";
  std::FILE* out = std::fopen(outPath, "w");
  const int status = r.readable ? mkcard::printReport(image, r, out) : 1;
  std::fclose(out);
  std::string json = "{\"status\":" + std::to_string(status) + ",\"text\":" + web::jsonString(readAll(outPath)) +
                     ",\"entries\":[";
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const mkcard::EntryReport& e = r.entries[i];
    json += std::string(i ? "," : "") + "{\"name\":" + web::jsonString(e.shown) + ",\"size\":" + std::to_string(e.size) +
            ",\"verdict\":" + web::jsonString(mkcard::verdictName(e.verdict)) + "}";
  }
  return hand(json + "]}");
}

}  // extern "C"
