// mkcard: builds an SD card image the player plays, or checks an existing
// card (an image or a device) for what the player would do with each file.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/common/options.h"
#include "tools/mkcard/build.h"
#include "tools/mkcard/check.h"

namespace {

constexpr const char kUsage[] =
    "usage: mkcard -o IMAGE [options] FILE|FOLDER[=NAME.EXT] ... [-- FILE ...]\n"
    "       mkcard --check IMAGE|DEVICE\n"
    "Builds a card whose root holds the files in the order given (the player plays\n"
    "them in that order); a folder adds its files in name order. MOD and RAW files\n"
    "are copied, other audio (WAV, FLAC, OGG, MP3, AIFF, ...) is converted with sox\n"
    "to RAW (16-bit signed mono, 44,100 Hz), anything else is copied and skipped by\n"
    "the player; each file is judged by the name it gets on the card, and one the\n"
    "player would play as noise (a WAV named .MOD, a photo named .RAW) is refused.\n"
    "FILE=NAME.EXT sets the 8.3 name on the card. A file whose own name holds '='\n"
    "goes as it is when it exists (./a=b.mod), or after --, which ends the options\n"
    "and takes every argument after it as a file.\n"
    "  -o IMAGE          the image to write (a sparse file), a new name or a regular\n"
    "                    file, replaced only once the card is complete; never a\n"
    "                    device: build an image, then dd it to the card\n"
    "  --size N[K|M|G]   card size; default the smallest of 32M, 64M, ... that holds\n"
    "                    the files; above 2G it is an SDHC card (up to 32G); at\n"
    "                    least 10M for FAT16, 34M for FAT32 (1M less without a\n"
    "                    partition table)\n"
    "  --fat 16|32       default FAT16 below 512M, FAT32 from 512M\n"
    "  --no-partition    the volume from sector 0, no partition table\n"
    "  --type HEX        partition type: 01, 04, 06, 0B, 5C or 5E (default 04/06\n"
    "                    for FAT16, 0B for FAT32)\n"
    "  --label NAME      volume label (default PLAYER)\n"
  "  --full-mix        PLAYER.CFG on the card turns the player's full mix on (every\n"
  "                    channel heard, as console key a sets) at each mount\n"
  "  --tracker         PLAYER.CFG turns the tracker effects on (as console key t)\n"
    "  --check IMAGE     list what the player does with each root entry: play,\n"
    "                    skip, not contiguous, wrong coding, size past\n"
    "                    its clusters, garbage, cannot play, not a module, wrong\n"
    "                    channels, never ends, same name, settings (PLAYER.CFG:\n"
  "                    what the player takes from it, and the lines it ignores)\n"
    "  -h, --help        this text\n"
    "exit status: 0 all plays as meant; 1 an error, no image made; 2 the\n"
    "image is made or read, but something on it will not play as meant\n";

struct Args {
  mkcard::BuildOptions build;
  std::string check;
};

// A wrong value: what the option wants, or empty when the value is good.
using Apply = std::string (*)(Args&, const std::string&);

struct Option {
  const char* name;
  bool takesValue;
  Apply apply;
};

const Option kOptions[] = {
    {"-o", true, [](Args& a, const std::string& v) { a.build.image = v; return std::string(); }},
    {"--check", true, [](Args& a, const std::string& v) { a.check = v; return std::string(); }},
    {"--size", true,
     [](Args& a, const std::string& v) {
       a.build.size = mkcard::parseSize(v);
       return std::string(a.build.size ? "" : "a size such as 64M or 4G");
     }},
    {"--fat", true,
     [](Args& a, const std::string& v) {
       a.build.fatBits = v == "16" ? 16u : v == "32" ? 32u : 0u;
       return std::string(a.build.fatBits ? "" : "16 or 32");
     }},
    {"--no-partition", false, [](Args& a, const std::string&) { a.build.partition = false; return std::string(); }},
    {"--type", true,
     [](Args& a, const std::string& v) {
       char* end = nullptr;
       const unsigned long t = std::strtoul(v.c_str(), &end, 16);
       a.build.partitionType = static_cast<unsigned>(t);
       return std::string(!v.empty() && v.size() <= 2 && *end == '\0' && t != 0 ? "" : "a partition type in hex, such as 0B");
     }},
    {"--label", true, [](Args& a, const std::string& v) { a.build.label = v; return std::string(); }},
    {"--full-mix", false, [](Args& a, const std::string&) { a.build.fullMix = true; return std::string(); }},
    {"--tracker", false, [](Args& a, const std::string&) { a.build.tracker = true; return std::string(); }},
};

// FILE, FOLDER or FILE=NAME.EXT; an argument that names something that exists
// is that, '=' and all, and so is every one after --.
mkcard::Input inputOf(const std::string& arg, bool whole) {
  const size_t eq = arg.rfind('=');
  struct stat st {};
  if (whole || eq == std::string::npos || eq == 0 || arg.find('/', eq) != std::string::npos ||
      ::lstat(arg.c_str(), &st) == 0)
    return {arg, ""};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

int refuse(const std::string& what) {
  std::fprintf(stderr, "mkcard: %s (mkcard --help shows the usage)\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<tools::OptionSpec> specs;
  for (const Option& k : kOptions) specs.push_back({k.name, k.takesValue});
  const tools::Options o = tools::parseOptions(argc, argv, specs.data(), specs.data() + specs.size());
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!o.error.empty()) return refuse(o.error);
  Args args;
  for (const Option& k : kOptions) {
    if (!o.has(k.name)) continue;
    const std::string wants = k.apply(args, o.value(k.name));
    if (!wants.empty()) return refuse(std::string(k.name) + " wants " + wants + ", not '" + o.value(k.name) + "'");
  }
  for (size_t i = 0; i < o.operands.size(); ++i) args.build.inputs.push_back(inputOf(o.operands[i], i >= o.wholeFrom));
  if (!args.check.empty()) {
    if (!args.build.inputs.empty() || !args.build.image.empty() || args.build.fullMix || args.build.tracker)
      return refuse("--check takes the card alone");
    const mkcard::CardReport r = mkcard::checkCard(args.check);
    if (!r.readable) {
      for (const std::string& w : r.warnings) std::fprintf(stderr, "mkcard: %s\n", w.c_str());
      return 1;
    }
    return mkcard::printReport(args.check, r, stdout) == 0 ? 0 : 2;
  }
  if (args.build.image.empty()) return refuse("-o IMAGE is missing: where to write the card");
  if (args.build.inputs.empty()) return refuse("no files to put on the card");
  return mkcard::buildCard(args.build, stdout);
}
