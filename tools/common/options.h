// One command-line parser for the user tools: flags, options that take a
// value, operands, "--" to end the options, and one wording for mistakes.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace tools {

struct OptionSpec {
  const char* name;   // "-o", "--seconds"
  bool takesValue;
};

struct Options {
  std::map<std::string, std::string> given;  // option name to its value ("" for a flag)
  std::vector<std::string> operands;
  size_t wholeFrom = std::numeric_limits<size_t>::max();  // operands from here on came after "--"
  bool help = false;                         // -h or --help
  std::string error;                         // empty when the line is well formed

  bool has(const std::string& name) const { return given.count(name) != 0; }
  std::string value(const std::string& name, const std::string& otherwise = "") const {
    const auto it = given.find(name);
    return it == given.end() ? otherwise : it->second;
  }
};

inline Options parseOptions(int argc, char** argv, const OptionSpec* specsBegin, const OptionSpec* specsEnd) {
  Options o;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (optionsEnd || a.size() < 2 || a[0] != '-') {
      o.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
      o.wholeFrom = o.operands.size();
      continue;
    }
    if (a == "-h" || a == "--help") {
      o.help = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec* s = specsBegin; s != specsEnd; ++s)
      if (a == s->name) spec = s;
    if (spec == nullptr) {
      if (o.error.empty()) o.error = "unknown option " + a;
      continue;
    }
    if (!spec->takesValue) {
      o.given[a] = "";
    } else if (i + 1 >= argc) {
      if (o.error.empty()) o.error = a + " wants a value";
    } else {
      o.given[a] = argv[++i];
    }
  }
  return o;
}

inline Options parseOptions(int argc, char** argv, std::initializer_list<OptionSpec> specs) {
  return parseOptions(argc, argv, specs.begin(), specs.end());
}

// A number of seconds above 0, written in full ("2", "0.5").
inline bool positiveSeconds(const std::string& text, double& seconds) {
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == '\0' && seconds > 0 && seconds < 1e7;
}

}  // namespace tools
