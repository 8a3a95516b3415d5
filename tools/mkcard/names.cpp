#include "tools/mkcard/names.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace mkcard {
namespace {

// Extensions sox reads on a Debian install with its format handlers.
const char* const kAudio[] = {"WAV", "FLAC", "OGG", "OGA", "OPUS", "MP3", "AIF", "AIFF", "AIFC", "AU",
                              "SND", "VOC", "W64", "CAF", "SF", "AMB", "PRC", "8SVX", "MAUD", "XA"};

bool shortChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr);
}

}  // namespace

std::string upperCase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string baseNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& name) {
  const std::string base = baseNameOf(name);
  const size_t dot = base.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot + 1);
}

Kind kindOf(const std::string& path) {
  const std::string ext = upperCase(extensionOf(path));
  if (ext == "MOD") return Kind::Module;
  if (ext == "RAW") return Kind::Raw;
  for (const char* a : kAudio)
    if (ext == a) return Kind::Audio;
  return Kind::Other;
}

bool isShortName(const std::string& name) {
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  return std::all_of(base.begin(), base.end(), shortChar) && std::all_of(ext.begin(), ext.end(), shortChar);
}

std::string shortNameFor(const std::string& path, Kind kind) {
  std::string file = baseNameOf(path);
  const std::string ext0 = extensionOf(file);
  if (!ext0.empty()) file.resize(file.size() - ext0.size() - 1);
  std::string base;
  for (char c : upperCase(file))
    if (shortChar(c) && base.size() < 8) base += c;
  if (base.empty()) base = "FILE";
  std::string ext = kind == Kind::Audio ? "RAW" : upperCase(ext0);
  std::string cut;
  for (char c : ext)
    if (shortChar(c) && cut.size() < 3) cut += c;
  return cut.empty() ? base : base + "." + cut;
}

}  // namespace mkcard
