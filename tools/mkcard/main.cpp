// mkcard: builds an SD card image the player plays, or checks an existing
// card (an image or a device) for what the player would do with each file.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/mkcard/build.h"
#include "tools/mkcard/check.h"

namespace {

void usage() {
  std::fputs(
      "usage: mkcard -o IMAGE [options] FILE|FOLDER[=NAME.EXT] ...\n"
      "       mkcard --check IMAGE|DEVICE\n"
      "Builds a card whose root holds the files in the order given (the player plays\n"
      "them in that order); a folder adds its files in name order. MOD and RAW files\n"
      "are copied, other audio (WAV, FLAC, OGG, MP3, AIFF, ...) is converted with sox\n"
      "to RAW (16-bit signed mono, 44,100 Hz), anything else is copied and skipped by\n"
      "the player. FILE=NAME.EXT sets the 8.3 name on the card.\n"
      "  -o IMAGE          the image to write (a sparse file)\n"
      "  --size N[K|M|G]   card size; default the smallest of 32M, 64M, ... that holds\n"
      "                    the files; above 2G it is an SDHC card (up to 32G)\n"
      "  --fat 16|32       default FAT16 below 512M, FAT32 from 512M\n"
      "  --no-partition    the volume from sector 0, no partition table\n"
      "  --type HEX        partition type: 01, 04, 06, 0B, 5C or 5E (default 04/06\n"
      "                    for FAT16, 0B for FAT32)\n"
      "  --label NAME      volume label (default PLAYER)\n"
      "  --check IMAGE     list what the player does with each root entry: play,\n"
      "                    skip, not contiguous, will not fit, wrong coding\n"
      "exit status: 0 all well, 1 error (no image), 2 an entry will not play as meant\n",
      stderr);
}

}  // namespace

int main(int argc, char** argv) {
  mkcard::BuildOptions o;
  std::string check;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "-h" || a == "--help") {
      usage();
      return 0;
    } else if (a == "--check") {
      check = value();
    } else if (a == "-o") {
      o.image = value();
    } else if (a == "--size") {
      o.size = mkcard::parseSize(value());
      if (o.size == 0) { std::fprintf(stderr, "mkcard: --size wants a size such as 64M or 4G\n"); return 1; }
    } else if (a == "--fat") {
      const std::string v = value();
      if (v != "16" && v != "32") { std::fprintf(stderr, "mkcard: --fat wants 16 or 32\n"); return 1; }
      o.fatBits = static_cast<unsigned>(std::stoi(v));
    } else if (a == "--no-partition") {
      o.partition = false;
    } else if (a == "--type") {
      o.partitionType = static_cast<unsigned>(std::strtoul(value().c_str(), nullptr, 16));
    } else if (a == "--label") {
      o.label = value();
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "mkcard: unknown option %s\n", a.c_str());
      usage();
      return 1;
    } else {
      o.inputs.push_back(a);
    }
  }
  if (!check.empty()) {
    const mkcard::CardReport r = mkcard::checkCard(check);
    if (!r.readable) {
      for (const std::string& w : r.warnings) std::fprintf(stderr, "mkcard: %s\n", w.c_str());
      return 1;
    }
    return mkcard::printReport(check, r, stdout) == 0 ? 0 : 2;
  }
  if (o.image.empty() || o.inputs.empty()) {
    usage();
    return 1;
  }
  return mkcard::buildCard(o, stdout);
}
