#include "sim/gdb/stub.h"

#include <cstdio>

#include "sim/gdb/rsp.h"

namespace sim::gdb {
namespace {

// Largest packet GDB may send us, and memory moved in one m packet.
constexpr uint32_t kPacketSize = 0x4000;
constexpr uint32_t kMaxMemory = kPacketSize / 2 - 16;
// Longest console line in one "O" packet.
constexpr size_t kConsoleChunk = 512;

std::string errorReply(int code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "E%02x", code);
  return buf;
}

// Splits "a,b" (or "a,b:rest") into two hex numbers.
bool addrLength(const std::string& s, uint32_t& addr, uint32_t& len, std::string* rest = nullptr) {
  size_t comma = s.find(',');
  if (comma == std::string::npos) return false;
  size_t colon = s.find(':', comma);
  if (rest) {
    if (colon == std::string::npos) return false;
    *rest = s.substr(colon + 1);
  }
  std::string lenText = s.substr(comma + 1, colon == std::string::npos ? std::string::npos : colon - comma - 1);
  return parseHex(s.substr(0, comma), addr) && parseHex(lenText, len);
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

Response Stub::handle(const std::string& packet) {
  Response r;
  if (packet.empty()) return r;
  const std::string args = packet.substr(1);
  switch (packet[0]) {
    case '?': r.reply = stopReply(last_); return r;
    case 'g': r.reply = readRegisters(); return r;
    case 'G': r.reply = writeRegisters(args); return r;
    case 'p': {
      uint32_t n = 0;
      const Register* reg = parseHex(args, n) ? registerByNumber(n) : nullptr;
      r.reply = reg ? wordHex(target_.readRegister(*reg)) : errorReply(1);
      return r;
    }
    case 'P': {
      size_t eq = args.find('=');
      uint32_t n = 0;
      std::vector<uint8_t> v;
      const Register* reg = eq != std::string::npos && parseHex(args.substr(0, eq), n)
                                ? registerByNumber(n) : nullptr;
      if (!reg || !fromHex(args.substr(eq + 1), v) || v.size() != 4) {
        r.reply = errorReply(1);
        return r;
      }
      target_.writeRegister(*reg, v[0] | v[1] << 8 | v[2] << 16 | uint32_t{v[3]} << 24);
      r.reply = "OK";
      return r;
    }
    case 'm': r.reply = readMemory(args); return r;
    case 'M': r.reply = writeMemory(args); return r;
    case 'X': r.reply = writeBinary(args); return r;
    case 'Z': r.reply = point(args, true); return r;
    case 'z': r.reply = point(args, false); return r;
    case 'c':
    case 's': {
      // A resume address is a jump; ARM GDB does not send one, but honour it.
      uint32_t addr = 0;
      if (!args.empty() && parseHex(args, addr))
        target_.writeRegister(*registerByNumber(kPcRegnum), addr);
      r.action = packet[0] == 'c' ? Action::Continue : Action::Step;
      return r;
    }
    case 'k': r.action = Action::Kill; return r;
    case 'D': r.action = Action::Detach; r.reply = "OK"; return r;
    case 'H': r.reply = "OK"; return r;
    case 'T': r.reply = "OK"; return r;  // the one thread is alive
    case 'q':
    case 'Q': r.reply = query(packet, r); return r;
    case 'v':
      if (packet == "vMustReplyEmpty") return r;
      if (startsWith(packet, "vKill")) { r.action = Action::Kill; r.reply = "OK"; }
      return r;  // vCont and the rest: GDB falls back to c and s
    default: return r;  // unsupported: the empty answer
  }
}

std::string Stub::stopReply(const Stop& stop) {
  last_ = stop;
  char buf[16];
  if (stop.kind == Stop::Kind::Exited) {
    std::snprintf(buf, sizeof buf, "W%02x", stop.exitCode & 0xFF);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "T%02x", stop.signal & 0xFF);
  std::string s = buf;
  for (unsigned n : {kPcRegnum, kSpRegnum, kCpsrRegnum}) {
    std::snprintf(buf, sizeof buf, "%02x:", n);
    s += buf + wordHex(target_.readRegister(*registerByNumber(n))) + ";";
  }
  if (stop.kind == Stop::Kind::Watch) {
    const char* what = stop.watch == Point::Read ? "rwatch" : stop.watch == Point::Access ? "awatch" : "watch";
    std::snprintf(buf, sizeof buf, "%08x", stop.addr);
    s += std::string(what) + ":" + buf + ";";
  }
  return s;
}

std::string Stub::readRegisters() {
  std::string s;
  for (const Register& r : registers()) s += wordHex(target_.readRegister(r));
  return s;
}

std::string Stub::writeRegisters(const std::string& hex) {
  std::vector<uint8_t> v;
  if (!fromHex(hex, v)) return errorReply(1);
  size_t i = 0;
  for (const Register& r : registers()) {
    if (i + 4 > v.size()) break;
    target_.writeRegister(r, v[i] | v[i + 1] << 8 | v[i + 2] << 16 | uint32_t{v[i + 3]} << 24);
    i += 4;
  }
  return "OK";
}

std::string Stub::readMemory(const std::string& args) {
  uint32_t addr = 0, len = 0;
  if (!addrLength(args, addr, len)) return errorReply(1);
  if (len > kMaxMemory) len = kMaxMemory;
  std::vector<uint8_t> bytes(len);
  if (!target_.readMemory(addr, bytes.data(), len)) return errorReply(14);  // EFAULT
  return toHex(bytes.data(), len);
}

std::string Stub::writeMemory(const std::string& args) {
  uint32_t addr = 0, len = 0;
  std::string data;
  std::vector<uint8_t> bytes;
  if (!addrLength(args, addr, len, &data) || !fromHex(data, bytes) || bytes.size() != len)
    return errorReply(1);
  return target_.writeMemory(addr, bytes.data(), len) ? "OK" : errorReply(14);
}

std::string Stub::writeBinary(const std::string& args) {
  uint32_t addr = 0, len = 0;
  std::string data;
  if (!addrLength(args, addr, len, &data) || data.size() != len) return errorReply(1);
  if (len == 0) return "OK";  // GDB's probe for X support
  return target_.writeMemory(addr, reinterpret_cast<const uint8_t*>(data.data()), len) ? "OK" : errorReply(14);
}

std::string Stub::point(const std::string& args, bool insert) {
  // "type,addr,kind"
  size_t c1 = args.find(','), c2 = args.find(',', c1 == std::string::npos ? 0 : c1 + 1);
  uint32_t type = 0, addr = 0, kind = 0;
  if (c1 == std::string::npos || c2 == std::string::npos || !parseHex(args.substr(0, c1), type) ||
      !parseHex(args.substr(c1 + 1, c2 - c1 - 1), addr) ||
      !parseHex(args.substr(c2 + 1, args.find(';', c2) - c2 - 1), kind) || type > 4)
    return errorReply(1);
  Point p = static_cast<Point>(type);
  bool ok = insert ? target_.insertPoint(p, addr, kind) : target_.removePoint(p, addr, kind);
  return ok ? "OK" : errorReply(28);  // ENOSPC: the table is full
}

std::string Stub::features(const std::string& args) {
  // "target.xml:offset,length"
  size_t colon = args.find(':');
  uint32_t off = 0, len = 0;
  if (colon == std::string::npos || args.substr(0, colon) != "target.xml") return "E00";
  if (!addrLength(args.substr(colon + 1), off, len)) return errorReply(1);
  const std::string& xml = targetXml();
  if (off >= xml.size()) return "l";
  std::string part = xml.substr(off, len);
  return (off + part.size() >= xml.size() ? "l" : "m") + part;
}

std::string Stub::query(const std::string& packet, Response& r) {
  if (startsWith(packet, "qSupported")) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "PacketSize=%x;qXfer:features:read+;QStartNoAckMode+", kPacketSize);
    return buf;
  }
  if (packet == "QStartNoAckMode") {
    r.action = Action::NoAck;
    return "OK";
  }
  if (startsWith(packet, "qXfer:features:read:")) return features(packet.substr(20));
  if (packet == "qAttached") return "1";
  if (packet == "qC") return "QC1";
  if (packet == "qfThreadInfo") return "m1";
  if (packet == "qsThreadInfo") return "l";
  if (packet == "qSymbol::") return "OK";
  if (startsWith(packet, "qRcmd,")) {
    std::vector<uint8_t> cmd;
    if (!fromHex(packet.substr(6), cmd)) return errorReply(1);
    std::string out = target_.monitor(std::string(cmd.begin(), cmd.end()));
    for (size_t i = 0; i < out.size(); i += kConsoleChunk)
      r.console.push_back("O" + toHex(std::string_view(out).substr(i, kConsoleChunk)));
    return "OK";
  }
  return {};
}

}  // namespace sim::gdb
