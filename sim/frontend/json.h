// A small streaming JSON writer for the run statistics: objects, arrays,
// numbers, strings, with two-space indentation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::frontend {

class Json {
 public:
  Json& beginObject();
  Json& endObject();
  Json& beginArray();
  Json& endArray();
  Json& key(const std::string& k);
  Json& value(const std::string& s);
  Json& value(const char* s) { return value(std::string(s)); }
  Json& value(double d);
  Json& value(uint64_t u);
  Json& value(int64_t i);
  Json& value(int i) { return value(static_cast<int64_t>(i)); }
  Json& value(unsigned u) { return value(static_cast<uint64_t>(u)); }
  Json& value(bool b);
  Json& null();
  const std::string& text() const { return out_; }

 private:
  void beforeValue();
  void newline();
  void quoted(const std::string& s);
  std::string out_;
  std::vector<bool> first_;   // per open container: no element written yet
  bool afterKey_ = false;
};

}  // namespace sim::frontend
