#include "sim/frontend/options.h"

#include <cstdlib>
#include <sstream>

namespace sim::frontend {
namespace {

bool parseNumber(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return *end == '\0' && out >= 0;
}

bool parseUnsigned(const std::string& s, uint64_t& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtoull(s.c_str(), &end, 0);
  return *end == '\0';
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string parseKeys(const std::string& spec, std::vector<KeyEvent>& out) {
  for (const std::string& w : words(spec)) {
    size_t colon = w.find(':');
    KeyEvent e{};
    if (colon == std::string::npos || !parseNumber(w.substr(0, colon), e.at) ||
        !unescapeKeys(w.substr(colon + 1), e.bytes))
      return "--keys: bad item '" + w + "' (want T:TEXT, T in seconds)";
    out.push_back(e);
  }
  return {};
}

std::string parsePresses(const std::string& spec, std::vector<PressEvent>& out) {
  for (const std::string& w : words(spec)) {
    size_t dash = w.find('-'), colon = w.find(':');
    PressEvent e{};
    std::string name = colon == std::string::npos ? "" : w.substr(colon + 1);
    bool ok = dash != std::string::npos && colon != std::string::npos && dash < colon &&
              parseNumber(w.substr(0, dash), e.from) &&
              parseNumber(w.substr(dash + 1, colon - dash - 1), e.to) && e.to > e.from;
    if (name == "pause") e.button = Button::Pause;
    else if (name == "down") e.button = Button::Down;
    else if (name == "up") e.button = Button::Up;
    else if (name == "next") e.button = Button::Next;
    else ok = false;
    if (!ok) return "--press: bad item '" + w + "' (want T-T2:pause|down|up|next, T < T2)";
    out.push_back(e);
  }
  return {};
}

std::string parseBattery(const std::string& v, Options& out) {
  if (v.rfind("raw:", 0) == 0) {
    uint64_t raw = 0;
    if (!parseUnsigned(v.substr(4), raw) || raw > 1023) return "--battery raw:N wants N in 0..1023";
    out.batteryRaw = static_cast<uint16_t>(raw);
    return {};
  }
  std::string volts = v;
  if (!volts.empty() && (volts.back() == 'V' || volts.back() == 'v')) volts.pop_back();
  double d = 0;
  if (!parseNumber(volts, d)) return "--battery wants volts (e.g. 3.7) or raw:N";
  out.batteryVolts = d;
  return {};
}

}  // namespace

bool unescapeKeys(const std::string& text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') { out += c; continue; }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        if (i + 2 >= text.size()) return false;
        int hi = hexDigit(text[i + 1]), lo = hexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

namespace {

// Sets the option `a` that takes the value v; "" when it did, else what is wrong.
std::string setValued(const std::string& a, const std::string& v, Options& out) {
  double d = 0;
  uint64_t u = 0;
  if (a == "--symbols") out.symbols = v;
  else if (a == "--card") out.card = v;
  else if (a == "--card-type") {
    if (v != "sdsc" && v != "sdhc") return "--card-type wants sdsc or sdhc";
    out.sdhc = v == "sdhc";
  } else if (a == "--seconds") {
    if (!parseNumber(v, d)) return "--seconds wants a number of simulated seconds";
    out.seconds = d;
  } else if (a == "--until") {
    if (v.empty()) return "--until wants a text";
    out.until = v;
  } else if (a == "--wav") out.wav = v;
  else if (a == "--console") out.console = v;
  else if (a == "--leds") out.leds = v;
  else if (a == "--stats") out.stats = v;
  else if (a == "--trace-file") out.traceFile = v;
  else if (a == "--keys") return parseKeys(v, out.keys);
  else if (a == "--press") return parsePresses(v, out.presses);
  else if (a == "--battery") return parseBattery(v, out);
  else if (a == "--fault") out.faults.push_back(v);
  else if (a == "--card-latency") {
    if (!parseNumber(v, d)) return "--card-latency wants microseconds";
    out.cardLatencyUs = d;
  } else if (a == "--seed") {
    if (!parseUnsigned(v, u)) return "--seed wants an unsigned number";
    out.seed = u;
  } else if (a == "--isp-out") out.ispOut = v;
  else if (a == "--gdb") {
    if (!parseUnsigned(v, u) || u > 65535) return "--gdb wants a TCP port (0: any free one)";
    out.gdbPort = static_cast<int>(u);
  } else return "unknown option " + a;
  return {};
}

}  // namespace

std::string parseOptions(int argc, const char* const* argv, Options& out) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      out.help = true;
      return {};
    }
    if (a == "--pty") { out.pty = true; continue; }
    if (a == "--realtime") { out.realtime = true; continue; }
    if (a == "--isp") { out.isp = true; continue; }
    if (a == "--trace") {
      std::string v = i + 1 < argc ? argv[++i] : "";
      if (v == "insn" || v == "all") out.traceInstructions = true;
      if (v == "io" || v == "all") out.traceIo = true;
      if (v != "insn" && v != "io" && v != "all") return "--trace wants insn, io or all";
      continue;
    }
    if (a.rfind("--", 0) != 0) {
      if (!out.image.empty()) return "more than one image given: '" + a + "'";
      out.image = a;
      continue;
    }
    if (i + 1 >= argc) {
      // Last on the line: an option we know wants its value, any other is unknown.
      Options scratch;
      const std::string err = setValued(a, "", scratch);
      return err == "unknown option " + a ? err : a + " wants a value";
    }
    if (std::string err = setValued(a, argv[++i], out); !err.empty()) return err;
  }
  if (out.image.empty() && !out.isp) return "no image given";
  if (!out.ispOut.empty() && !out.isp) return "--isp-out needs --isp";
  return {};
}

const char* usage() {
  return "usage: lpc-sim [options] IMAGE   (IMAGE: player.elf, .hex or .bin)\n"
         "       lpc-sim --isp [options] [IMAGE]\n"
         "  --symbols ELF        symbols for a HEX or BIN image\n"
         "  --card FILE          SD card image (none: no card in the slot)\n"
         "  --card-type T        sdsc (default) or sdhc\n"
         "  --card-latency US    delay before each data token, microseconds\n"
         "  --fault SPEC         card fault, see docs/lpc-sim.md\n"
         "  --seconds S          stop after S simulated seconds\n"
         "  --until TEXT         stop once the console has printed TEXT\n"
         "  --console FILE       console output (default standard output)\n"
         "  --keys \"T:TEXT ...\"  console input at simulated times (escapes \\s \\n \\r \\t \\xHH \\\\)\n"
         "  --press \"T-T2:B ...\" hold button B (pause, down, up, next) from T to T2\n"
         "  --battery V|raw:N    battery volts, or the raw 10-bit reading\n"
         "  --wav FILE           what the DAC received, 16-bit mono 44,100 Hz (- = stdout)\n"
         "  --leds FILE          LED trace\n"
         "  --stats FILE         run statistics, JSON\n"
         "  --trace insn|io|all  trace instructions and/or peripheral accesses\n"
         "  --trace-file FILE    where the trace goes (default standard error)\n"
         "  --pty                console on a pseudo-terminal (path on standard error)\n"
         "  --realtime           pace the simulation to the wall clock\n"
         "  --seed N             power-up phase and other random choices\n"
         "  --isp                boot loader ISP on a pseudo-terminal first (IMAGE optional)\n"
         "  --isp-out FILE       write the flashed image to FILE\n"
         "  --gdb PORT           GDB remote protocol on loopback PORT (0: any free port)\n";
}

}  // namespace sim::frontend
