// modgen: writes modules from a compact text description, or the test suite.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/modgen/modgen.h"

namespace {

bool save(const std::string& path, const modgen::Module& m) {
  const std::vector<uint8_t> bytes = modgen::write(m);
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc == 3 && mode == "--suite") {
    for (const auto& [name, module] : modgen::suite()) {
      const std::string path = std::string(argv[2]) + "/" + name;
      if (!save(path, module)) {
        std::fprintf(stderr, "modgen: cannot write %s\n", path.c_str());
        return 1;
      }
      std::printf("%s\n", path.c_str());
    }
    return 0;
  }
  if (argc == 3 && !mode.empty() && mode[0] != '-') {
    std::ifstream in(argv[1]);
    if (!in) {
      std::fprintf(stderr, "modgen: cannot open %s\n", argv[1]);
      return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    const modgen::Module m = modgen::parse(text, error);
    if (!error.empty()) {
      std::fprintf(stderr, "modgen: %s: %s\n", argv[1], error.c_str());
      return 1;
    }
    return save(argv[2], m) ? 0 : 1;
  }
  std::fprintf(stderr,
               "usage: modgen DESCRIPTION.txt OUT.MOD | modgen --suite DIR\n"
               "description statements, one a line ('#' comments):\n"
               "  title TEXT | type XXXX | songlength N | orders P P ... | patterns N\n"
               "  sample N square|saw|sine|silence LENGTH CYCLE [volume V] [finetune F] [loop START LEN]\n"
               "  cell PATTERN ROW CHANNEL NOTE|PERIOD|--- SAMPLE EFFECT PARAM  (hex effect and param)\n");
  return 1;
}
