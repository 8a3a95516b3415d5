// A string as a JSON string literal, for what the page and the worker pass.
#pragma once

#include <cstdio>
#include <string>

namespace web {

inline std::string jsonString(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
      q += esc;
      continue;
    }
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

}  // namespace web
