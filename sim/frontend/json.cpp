#include "sim/frontend/json.h"

#include <cmath>
#include <cstdio>

namespace sim::frontend {

void Json::newline() {
  out_ += '\n';
  out_.append(2 * first_.size(), ' ');
}

void Json::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
  newline();
}

Json& Json::beginObject() {
  beforeValue();
  out_ += '{';
  first_.push_back(true);
  return *this;
}

Json& Json::endObject() {
  bool empty = first_.back();
  first_.pop_back();
  if (!empty) newline();
  out_ += '}';
  if (first_.empty()) out_ += '\n';
  return *this;
}

Json& Json::beginArray() {
  beforeValue();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

Json& Json::endArray() {
  bool empty = first_.back();
  first_.pop_back();
  if (!empty) newline();
  out_ += ']';
  return *this;
}

Json& Json::key(const std::string& k) {
  beforeValue();
  quoted(k);
  out_ += ": ";
  afterKey_ = true;
  return *this;
}

Json& Json::value(const std::string& s) {
  beforeValue();
  quoted(s);
  return *this;
}

void Json::quoted(const std::string& s) {
  out_ += '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out_ += '\\';
      out_ += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out_ += buf;
    } else {
      out_ += static_cast<char>(c);
    }
  }
  out_ += '"';
}

Json& Json::value(double d) {
  beforeValue();
  if (!std::isfinite(d)) {
    out_ += "null";
    return *this;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", d);
  out_ += buf;
  return *this;
}

Json& Json::value(uint64_t u) {
  beforeValue();
  out_ += std::to_string(u);
  return *this;
}

Json& Json::value(int64_t i) {
  beforeValue();
  out_ += std::to_string(i);
  return *this;
}

Json& Json::value(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
  return *this;
}

Json& Json::null() {
  beforeValue();
  out_ += "null";
  return *this;
}

}  // namespace sim::frontend
