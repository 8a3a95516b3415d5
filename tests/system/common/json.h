// A small JSON reader for lpc-sim's statistics: enough of the grammar for the
// files the simulator writes (objects, arrays, numbers, strings, literals).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace systest {

class Json {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object };

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  double number() const { return number_; }
  bool boolean() const { return boolean_; }
  const std::string& text() const { return text_; }
  // Array elements or object members, in file order.
  size_t size() const { return items_.size(); }
  const Json& operator[](size_t i) const;
  // The member of that name; a null value when there is none.
  const Json& operator[](const std::string& key) const;
  const Json& operator[](const char* key) const { return (*this)[std::string(key)]; }
  bool has(const std::string& key) const;
  const std::vector<Json>& items() const { return items_; }
  // Object member names, parallel to items().
  const std::vector<std::string>& keys() const { return keys_; }

  // Parses a whole document; on error returns null and sets `error`.
  static Json parse(const std::string& text, std::string& error);

 private:
  friend class JsonParser;
  Kind kind_ = Kind::Null;
  double number_ = 0;
  bool boolean_ = false;
  std::string text_;
  std::vector<std::string> keys_;  // parallel to items_ for objects
  std::vector<Json> items_;
};

// Reads and parses a file; a null value (and a test failure) on error.
Json readJson(const std::string& path);

}  // namespace systest
