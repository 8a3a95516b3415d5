// Just enough JSON to read lpc-sim's statistics in a test.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace audiotest {

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  double number = 0;
  std::string text;
  std::vector<Json> items;                         // Array
  std::vector<std::pair<std::string, Json>> members;  // Object, in file order

  // The member `key`; a Null value when there is none.
  const Json& operator[](const std::string& key) const;
  const Json& operator[](size_t i) const { return items.at(i); }
  size_t size() const { return kind == Kind::Array ? items.size() : members.size(); }
};

// Parses `text`; a Null value (and `ok` false) when it is not valid JSON.
Json parseJson(const std::string& text, bool* ok = nullptr);

}  // namespace audiotest
