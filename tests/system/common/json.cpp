#include "tests/system/common/json.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/system/common/systest.h"

namespace systest {
namespace {
const Json kNull;
}  // namespace

class JsonParser {
 public:
  explicit JsonParser(const std::string& s) : s_(s) {}

  // Parses one value at the cursor; false on a syntax error.
  bool value(Json& out) {
    space();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '{') return object(out);
    if (c == '[') return array(out);
    if (c == '"') {
      out.kind_ = Json::Kind::String;
      return string(out.text_);
    }
    if (literal("true")) { out.kind_ = Json::Kind::Bool; out.boolean_ = true; return true; }
    if (literal("false")) { out.kind_ = Json::Kind::Bool; return true; }
    if (literal("null")) return true;
    const char* begin = s_.c_str() + i_;
    char* end = nullptr;
    out.number_ = std::strtod(begin, &end);
    if (end == begin) return false;
    out.kind_ = Json::Kind::Number;
    i_ += static_cast<size_t>(end - begin);
    return true;
  }
  bool atEnd() {
    space();
    return i_ == s_.size();
  }
  size_t where() const { return i_; }

 private:
  void space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
      ++i_;
  }
  bool literal(const char* word) {
    size_t n = std::char_traits<char>::length(word);
    if (s_.compare(i_, n, word) != 0) return false;
    i_ += n;
    return true;
  }
  bool expect(char c) {
    space();
    if (i_ >= s_.size() || s_[i_] != c) return false;
    ++i_;
    return true;
  }
  bool string(std::string& out) {
    if (!expect('"')) return false;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c == '\\' && i_ < s_.size()) {
        char e = s_[i_++];
        switch (e) {
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u':  // the simulator escapes only control characters
            if (i_ + 4 > s_.size()) return false;
            out += static_cast<char>(std::strtol(s_.substr(i_, 4).c_str(), nullptr, 16));
            i_ += 4;
            break;
          default: out += e; break;
        }
      } else {
        out += c;
      }
    }
    return expect('"');
  }
  bool array(Json& out) {
    out.kind_ = Json::Kind::Array;
    expect('[');
    if (expect(']')) return true;
    do {
      out.items_.emplace_back();
      if (!value(out.items_.back())) return false;
    } while (expect(','));
    return expect(']');
  }
  bool object(Json& out) {
    out.kind_ = Json::Kind::Object;
    expect('{');
    if (expect('}')) return true;
    do {
      space();
      out.keys_.emplace_back();
      if (!string(out.keys_.back()) || !expect(':')) return false;
      out.items_.emplace_back();
      if (!value(out.items_.back())) return false;
    } while (expect(','));
    return expect('}');
  }

  const std::string& s_;
  size_t i_ = 0;
};

const Json& Json::operator[](size_t i) const { return i < items_.size() ? items_[i] : kNull; }

const Json& Json::operator[](const std::string& key) const {
  for (size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == key) return items_[i];
  return kNull;
}

bool Json::has(const std::string& key) const {
  for (const std::string& k : keys_)
    if (k == key) return true;
  return false;
}

Json Json::parse(const std::string& text, std::string& error) {
  Json out;
  JsonParser p(text);
  if (!p.value(out) || !p.atEnd()) {
    error = "JSON syntax error near byte " + std::to_string(p.where());
    return Json();
  }
  return out;
}

Json readJson(const std::string& path) {
  std::string error;
  Json j = Json::parse(readFile(path), error);
  EXPECT_TRUE(error.empty()) << path << ": " << error;
  return j;
}

}  // namespace systest
