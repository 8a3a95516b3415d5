// modgen: writes modules from a compact text description, or the test suite.
#include <cstdio>
#include <string>

#include "tools/modgen/modgen.h"
#include "tools/common/options.h"
#include "tools/common/userfile.h"

namespace {

// Turns a command line into module files: one parsed from a text description, or the whole
// built-in set written into a directory. Both ways end in save, which serialises the module in
// memory before writing it. Failures travel as strings, empty for success; whoever first sees a
// filled one prints it to stderr, and the exit status becomes 1.
const char kUsage[] =
    "usage: modgen DESCRIPTION.txt OUT.MOD | modgen --suite DIR\n"
    "description statements, one a line ('#' comments):\n"
    "  title TEXT (up to 20 characters) | type XXXX (4 characters) | songlength N (0-128)\n"
    "  orders P P ... (0-255, up to 128) | patterns N (0-256)\n"
    "  sample N square|saw|sine|silence LENGTH CYCLE [volume V] [finetune F] [loop START LEN]\n"
    "    N 1-31, LENGTH 0-131070 bytes, CYCLE 1 or more, V 0-64, F 0-15, START and LEN even\n"
    "  cell PATTERN ROW CHANNEL NOTE|PERIOD|--- SAMPLE EFFECT PARAM\n"
    "    ROW 0-63, CHANNEL 0-3, NOTE C-1 to B-3 (octaves 1-3, sharps as C#2), PERIOD 1-4095,\n"
    "    SAMPLE 0-255 (0 none), EFFECT one hex digit, PARAM two hex digits\n"
    "exit status: 0 written, 1 a wrong command line, description or file\n";

// More than any description of a module needs.
constexpr size_t kDescriptionMax = 4 * 1024 * 1024;

bool save(const std::string& path, const modgen::Module& m) {
  const std::vector<uint8_t> bytes = modgen::write(m);
  const std::string why = tools::writeWhole(path, bytes.data(), bytes.size());
  if (!why.empty()) std::fprintf(stderr, "modgen: %s\n", why.c_str());
  return why.empty();
}

// Stops at the first file that fails and leaves the earlier ones in place. A path is printed only
// after its write succeeded, so stdout lists just the files written.
int writeSuite(const std::string& dir) {
  for (const auto& [name, module] : modgen::suite()) {
    const std::string path = dir + "/" + name;
    if (!save(path, module)) return 1;
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

int writeDescribed(const std::string& description, const std::string& out) {
  const tools::FileBytes in = tools::readUpTo(description, kDescriptionMax);
  // A read error wins, and the output is checked only once the input has been read, but still
  // before any parsing.
  std::string error = in.error.empty() ? tools::notWritable(out) : in.error;
  if (error.empty() && in.past) error = description + ": over 4 MiB, more than any description of a module";
  if (!error.empty()) {
    std::fprintf(stderr, "modgen: %s\n", error.c_str());
    return 1;
  }
  // error is empty at this point, so text in it afterwards can only come from parse.
  const modgen::Module m = modgen::parse(std::string(in.bytes.begin(), in.bytes.end()), error);
  if (!error.empty()) {
    std::fprintf(stderr, "modgen: %s: %s\n", description.c_str(), error.c_str());
    return 1;
  }
  return save(out, m) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const tools::Options o = tools::parseOptions(argc, argv, {{"--suite", true}});
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string error = o.error;
  if (error.empty() && o.has("--suite") && !o.operands.empty()) error = "--suite takes no other files";
  // Exactly two operands without --suite: the last line of main indexes operands 0 and 1
  // unchecked.
  if (error.empty() && !o.has("--suite") && o.operands.size() != 2)
    error = "wants a description and an output file";
  if (!error.empty()) {
    std::fprintf(stderr, "modgen: %s (modgen --help for usage)\n", error.c_str());
    return 1;
  }
  return o.has("--suite") ? writeSuite(o.value("--suite")) : writeDescribed(o.operands[0], o.operands[1]);
}
