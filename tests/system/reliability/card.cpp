/*
 * Builds the card images for the reliability tests, runs the simulator on them and picks figures
 * out of what it leaves behind. A run writes console and error text to files in the scratch
 * directory, which are read back once the child has ended. Sector numbers come from the image's
 * own boot sector, so faults can be aimed at a chosen file or directory. The JSON is searched as
 * text, with brackets counted to cut out a section and regular expressions for the values in it.
 */
#include "tests/system/reliability/card.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace reliability {
namespace {

// Little-endian: the highest byte is taken first, so bytes 00 02 give 0x0200 = 512. The cast keeps
// bytes from 0x80 up from being sign-extended.
unsigned le(const std::string& b, size_t at, int n) {
  unsigned v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The text of a top-level value: from "key": to the bracket that closes it.
std::string section(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return {};
  size_t open = json.find_first_of("[{", at);
  int depth = 0;
  for (size_t i = open; i < json.size(); ++i) {
    if (json[i] == '[' || json[i] == '{') ++depth;
    if (json[i] == ']' || json[i] == '}') {
      if (--depth == 0) return json.substr(open, i - open + 1);
    }
  }
  // A missing key or an unclosed bracket both give an empty text, in which callers find no
  // numbers.
  return {};
}

}  // namespace

systest::SimResult runSimDirect(const std::vector<std::string>& args,
                                const systest::ScratchDir& dir) {
  std::vector<std::string> all = {PLAYER_LPC_SIM};
  all.insert(all.end(), args.begin(), args.end());
  all.insert(all.end(), {"--console", dir.file("console.txt")});
  std::vector<char*> argv;
  // These pointers reach into the strings of `all`, which must stay unchanged until the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
  std::string errors = dir.file("stderr.txt");
  posix_spawn_file_actions_addopen(&io, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  systest::SimResult r;
  if (posix_spawn(&pid, argv[0], &io, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&io);
  r.console = systest::readFile(dir.file("console.txt"));
  r.errors = systest::readFile(errors);
  return r;
}

std::string makeCard(const systest::ScratchDir& dir) {
  std::string log;
  // ASSERT needs a void function, so a failed command is only recorded here and the path is still
  // returned.
  EXPECT_EQ(systest::sh(std::string(PLAYER_MODGEN) + " --suite " + dir.path(), &log), 0) << log;
  EXPECT_EQ(systest::sh("sox -n -r 44100 -b 16 -e signed -c 1 -t raw " + dir.file("A.RAW") +
                        " synth 1 sine 440 vol 0.5 && sox -n -r 44100 -b 16 -e signed -c 1 -t raw " +
                        dir.file("B.RAW") + " synth 0.3 sine 660 vol 0.5", &log), 0) << log;
  std::string card = dir.file("card.img");
  systest::makeCard(card, 16, "-F 16",
                    {dir.file("A.RAW"), dir.file("JUMPS.MOD"), dir.file("B.RAW")});
  return card;
}

std::string makeDemoCard(const systest::ScratchDir& dir) {
  const std::string card = dir.file("demo-card.img");
  std::string log;
  EXPECT_EQ(systest::sh(systest::sourceDir() + "/scripts/make-demo-card " + card + " " + PLAYER_BINARY_DIR, &log), 0)
      << log;
  return card;
}

unsigned rootSector(const std::string& card) {
  std::string boot = systest::readFile(card).substr(0, 512);
  // Reserved sectors plus all FAT copies: 1 reserved and 2 FATs of 64 sectors put the root at 129.
  return le(boot, 14, 2) + le(boot, 16, 1) * le(boot, 22, 2);
}

unsigned sectorOf(const std::string& card, const std::string& file, unsigned offset) {
  std::string boot = systest::readFile(card).substr(0, 512);
  unsigned perCluster = le(boot, 13, 1), rootEntries = le(boot, 17, 2);
  // A directory entry takes 32 bytes, so 512 entries fill 32 sectors.
  unsigned data = rootSector(card) + rootEntries * 32 / 512;
  std::string out;
  systest::sh("MTOOLS_SKIP_CHECK=1 mshowfat -i " + card + " ::" + file, &out);
  std::smatch m;
  if (!std::regex_search(out, m, std::regex("<([0-9]+)"))) return 0;
  unsigned first = std::stoul(m[1]);  // the test files are written unfragmented
  // Data clusters count from 2. With 4 sectors a cluster, first cluster 5 and offset 5120 give
  // data + 12 + 10.
  return data + (first - 2) * perCluster + offset / 512;
}

std::vector<double> numbers(const std::string& json, const std::string& sec,
                            const std::string& key) {
  std::string text = section(json, sec);
  std::vector<double> out;
  std::regex re("\"" + key + "\": (-?[0-9.eE+-]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    out.push_back(std::stod((*it)[1]));
  return out;
}

bool heapWholeAtEveryStart(const std::string& json) {
  auto freeBlocks = numbers(json, "heap", "free_blocks");
  auto largest = numbers(json, "heap", "largest_free");
  auto used = numbers(json, "heap", "used_blocks");
  // The loop indexes all three lists together, so unequal lengths fail, as does a run without any
  // starts.
  if (freeBlocks.empty() || freeBlocks.size() != largest.size() || used.size() != largest.size())
    return false;
  for (size_t i = 0; i < used.size(); ++i) {
    bool fresh = i == 0 && freeBlocks[i] == 0 && used[i] == 0;
    if (!fresh && !(used[i] == 0 && freeBlocks[i] == 1 && largest[i] == 5120)) return false;
  }
  return true;
}

int deepest(const std::string& json, const std::string& mode) {
  std::string text = section(json, "stacks");
  std::smatch m;
  // [^}]* cannot leave the object, so another mode's figure is never taken.
  std::regex re("\"mode\": \"" + mode + "\",[^}]*\"deepest\": ([0-9]+)");
  return std::regex_search(text, m, re) ? std::stoi(m[1]) : -1;
}

int staticBound(const std::string& context) {
  std::string proof = systest::readFile(systest::sourceDir() + "/build/arm/player.stack.json");
  std::smatch m;
  std::regex re("\"" + context + "\": \\{\\s*\"bound\": ([0-9]+)");
  return std::regex_search(proof, m, re) ? std::stoi(m[1]) : -1;
}

}  // namespace reliability
