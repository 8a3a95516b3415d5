// modgen: writes modules from a compact text description, or the test suite.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/modgen/modgen.h"
#include "tools/common/options.h"

namespace {

const char kUsage[] =
    "usage: modgen DESCRIPTION.txt OUT.MOD | modgen --suite DIR\n"
    "description statements, one a line ('#' comments):\n"
    "  title TEXT | type XXXX | songlength N | orders P P ... | patterns N\n"
    "  sample N square|saw|sine|silence LENGTH CYCLE [volume V] [finetune F] [loop START LEN]\n"
    "  cell PATTERN ROW CHANNEL NOTE|PERIOD|--- SAMPLE EFFECT PARAM\n"
    "    NOTE C-1 to B-3 (octaves 1-3, sharps as C#2), PERIOD 1-4095, EFFECT one hex digit,\n"
    "    PARAM two hex digits\n"
    "exit status: 0 written, 1 a wrong command line, description or file\n";

bool save(const std::string& path, const modgen::Module& m) {
  const std::vector<uint8_t> bytes = modgen::write(m);
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) std::fprintf(stderr, "modgen: cannot write %s\n", path.c_str());
  return static_cast<bool>(f);
}

int writeSuite(const std::string& dir) {
  for (const auto& [name, module] : modgen::suite()) {
    const std::string path = dir + "/" + name;
    if (!save(path, module)) return 1;
    std::printf("%s\n", path.c_str());
  }
  return 0;
}

int writeDescribed(const std::string& description, const std::string& out) {
  std::ifstream in(description);
  if (!in) {
    std::fprintf(stderr, "modgen: cannot open %s\n", description.c_str());
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  const modgen::Module m = modgen::parse(text, error);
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
  if (error.empty() && !o.has("--suite") && o.operands.size() != 2)
    error = "wants a description and an output file";
  if (!error.empty()) {
    std::fprintf(stderr, "modgen: %s (modgen --help for usage)\n", error.c_str());
    return 1;
  }
  return o.has("--suite") ? writeSuite(o.value("--suite")) : writeDescribed(o.operands[0], o.operands[1]);
}
