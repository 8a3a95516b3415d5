// Reading the main loop's console transcript: the fixed head up to the
// listing, and the play loop with each player's own output folded away.
#pragma once

#include <string>

namespace mainloop {

// The banner as main sends it; only its two middle lines are free text.
inline constexpr const char* kBannerPattern =
    "\r\nCORVALE Digital Audio Player v0\\.6\\.0\r\n[^\r\n]*\r\n[^\r\n]*\r\n\r\n";

struct Head {
  bool matched = false;
  std::string csdFirstByte;  // CSD structure byte as printed, e.g. "00"
  std::string sizeLine;      // "Drive Size is ..." without its line end
  std::string rest;          // what follows "Directory:\r\n"
};

// Splits a mounted card's transcript: banner, "Initializing... ", the
// bring-up lines, "OK!", "Directory:". matched is false when it differs.
Head splitHead(const std::string& console);

// The transcript with every player's output (between "Playing file
// NAME...\r\n" and main's "\r\n" after it) replaced by "<player>"; a
// player still running at the end leaves "<player>" last.
std::string foldPlayers(const std::string& text);

// The padded 11-character name as the listing and "Scanning:" show it.
std::string name11(const std::string& base, const std::string& ext);

}  // namespace mainloop
