#include "tests/system/mainloop/transcript.h"

#include <regex>

namespace mainloop {

Head splitHead(const std::string& console) {
  static const std::regex head(std::string(kBannerPattern) +
                               "Initializing\\.\\.\\. spiInit for SSP/SPI1\r\n"
                               "(?:Card is initialising\\.\r\n)+"
                               "CSD: ([0-9A-F]{2})(?: [0-9A-F]{2}){15}\r\n"
                               "(Drive Size is [0-9]+ Bytes \\([0-9]+ Sectors\\))\r\n"
                               "Init done\\.\\.\\.\r\n"
                               "OK!\r\n"
                               "Directory:\r\n");
  Head h;
  std::smatch m;
  if (!std::regex_search(console, m, head, std::regex_constants::match_continuous)) return h;
  h.matched = true;
  h.csdFirstByte = m[1];
  h.sizeLine = m[2];
  h.rest = m.suffix();
  return h;
}

std::string foldPlayers(const std::string& text) {
  static const std::string kPlaying = "Playing file ", kNameEnd = "...\r\n", kBack = "\r\r\n";
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t p = text.find(kPlaying, at);
    if (p == std::string::npos) break;
    size_t start = text.find(kNameEnd, p);
    if (start == std::string::npos) break;
    start += kNameEnd.size();
    out.append(text, at, start - at);
    out += "<player>";
    size_t back = text.find(kBack, start);
    if (back == std::string::npos) return out;
    at = back;
  }
  return out + text.substr(at);
}

std::string name11(const std::string& base, const std::string& ext) {
  std::string n = base;
  n.resize(8, ' ');
  std::string e = ext;
  e.resize(3, ' ');
  return n + e;
}

}  // namespace mainloop
