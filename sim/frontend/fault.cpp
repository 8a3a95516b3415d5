// --fault SPEC: KIND[:KEY=VALUE,...]
//   KIND  noresponse | r1 | notoken | wrongtoken | eject
//   cmd=N (a command index; aN for an application command), sector=N,
//   from=S and until=S (simulated seconds), times=N (0: every time),
//   value=N (r1: the R1 bits; wrongtoken: the token byte).
#include <cstdlib>
#include <sstream>

#include "sim/frontend/simulation.h"

namespace sim::frontend {
namespace {

bool number(const std::string& s, double& out) {
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && *end == '\0' && out >= 0;
}

bool integer(const std::string& s, int64_t& out) {
  char* end = nullptr;
  out = std::strtoll(s.c_str(), &end, 0);
  return !s.empty() && *end == '\0' && out >= 0;
}

}  // namespace

std::string parseFault(const std::string& spec, FaultSpec& out) {
  using Kind = CardFault::Kind;
  std::string kind = spec.substr(0, spec.find(':'));
  if (kind == "noresponse") out.fault.kind = Kind::NoResponse;
  else if (kind == "r1") out.fault.kind = Kind::R1Error;
  else if (kind == "notoken") out.fault.kind = Kind::NoToken;
  else if (kind == "wrongtoken") out.fault.kind = Kind::WrongToken;
  else if (kind == "eject") out.fault.kind = Kind::Ejected;
  else return "--fault: unknown kind '" + kind + "' (noresponse, r1, notoken, wrongtoken, eject)";
  if (kind.size() == spec.size()) return {};
  std::istringstream items(spec.substr(kind.size() + 1));
  for (std::string item; std::getline(items, item, ',');) {
    size_t eq = item.find('=');
    std::string key = item.substr(0, eq), val = eq == std::string::npos ? "" : item.substr(eq + 1);
    int64_t n = 0;
    double d = 0;
    bool ok = true;
    if (key == "cmd") {
      bool app = !val.empty() && val[0] == 'a';
      ok = integer(app ? val.substr(1) : val, n) && n < 64;
      out.fault.command = static_cast<int>(app ? 100 + n : n);
    } else if (key == "sector") {
      ok = integer(val, n);
      out.fault.sector = n;
    } else if (key == "from") {
      ok = number(val, d);
      out.from = d;
    } else if (key == "until") {
      ok = number(val, d);
      out.until = d;
    } else if (key == "times") {
      ok = integer(val, n) && n <= 0xFFFFFFFF;
      out.fault.times = static_cast<uint32_t>(n);
    } else if (key == "value") {
      ok = integer(val, n) && n <= 0xFF;
      out.fault.value = static_cast<uint8_t>(n);
    } else {
      return "--fault: unknown key '" + key + "' in '" + spec + "'";
    }
    if (!ok) return "--fault: bad value in '" + item + "'";
  }
  if (out.until >= 0 && out.until <= out.from) return "--fault: until must come after from";
  return {};
}

}  // namespace sim::frontend
