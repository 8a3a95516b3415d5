#include "tests/system/audio/json.h"

#include <cctype>
#include <cstdlib>

namespace audiotest {
namespace {

struct Parser {
  const std::string& s;
  size_t at = 0;
  bool ok = true;

  void space() {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
  }
  bool take(char c) {
    space();
    if (at < s.size() && s[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  bool word(const char* w) {
    size_t n = std::char_traits<char>::length(w);
    if (s.compare(at, n, w) != 0) return false;
    at += n;
    return true;
  }
  std::string string() {
    std::string out;
    if (!take('"')) return ok = false, out;
    while (at < s.size() && s[at] != '"') {
      char c = s[at++];
      if (c == '\\' && at < s.size()) {
        char e = s[at++];
        if (e == 'n') c = '\n';
        else if (e == 't') c = '\t';
        else if (e == 'r') c = '\r';
        else if (e == 'u' && at + 4 <= s.size()) {
          c = static_cast<char>(std::strtol(s.substr(at, 4).c_str(), nullptr, 16));
          at += 4;
        } else c = e;
      }
      out += c;
    }
    if (at >= s.size()) ok = false;
    ++at;
    return out;
  }
  Json value(int depth) {
    Json v;
    space();
    if (depth > 64 || at >= s.size()) return ok = false, v;
    char c = s[at];
    if (c == '{') {
      ++at;
      v.kind = Json::Kind::Object;
      if (take('}')) return v;
      do {
        std::string k = string();
        if (!take(':')) return ok = false, v;
        v.members.emplace_back(k, value(depth + 1));
      } while (ok && take(','));
      if (!take('}')) ok = false;
    } else if (c == '[') {
      ++at;
      v.kind = Json::Kind::Array;
      if (take(']')) return v;
      do v.items.push_back(value(depth + 1));
      while (ok && take(','));
      if (!take(']')) ok = false;
    } else if (c == '"') {
      v.kind = Json::Kind::String;
      v.text = string();
    } else if (word("true")) {
      v.kind = Json::Kind::Bool;
      v.number = 1;
    } else if (word("false")) {
      v.kind = Json::Kind::Bool;
    } else if (word("null")) {
    } else {
      char* end = nullptr;
      v.number = std::strtod(s.c_str() + at, &end);
      if (end == s.c_str() + at) return ok = false, v;
      v.kind = Json::Kind::Number;
      at = static_cast<size_t>(end - s.c_str());
    }
    return v;
  }
};

}  // namespace

const Json& Json::operator[](const std::string& key) const {
  static const Json none;
  for (const auto& [k, v] : members)
    if (k == key) return v;
  return none;
}

Json parseJson(const std::string& text, bool* ok) {
  Parser p{text};
  Json v = p.value(0);
  p.space();
  bool good = p.ok && p.at == text.size();
  if (ok) *ok = good;
  return good ? v : Json{};
}

}  // namespace audiotest
