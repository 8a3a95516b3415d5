// mkcard at the edges: inputs far larger than memory, what cannot go on a
// card refused in one line with nothing left behind, and its command line.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/system/tools/tooltest.h"

namespace {

using systest::ScratchDir;
using tooltest::q;
using tooltest::sh;

// Runs mkcard in `dir` with its output in dir/out.txt; its exit status and
// the most memory it (or a tool it ran) held, in KiB.
int mkcardRss(const ScratchDir& dir, const std::vector<std::string>& args, long* maxKib) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0 || !freopen("out.txt", "w", stdout) || dup2(1, 2) < 0) _exit(127);
    std::vector<char*> argv = {const_cast<char*>(TOOL_MKCARD)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage use{};
  wait4(pid, &status, 0, &use);
  *maxKib = use.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MkcardLimits, CopiesALargeRawInBoundedMemory) {
  ScratchDir d("mkcard-large");
  std::string log;
  // 256 MiB of sparse silence whose second sector starts near 0x8000: the
  // copy must carry a lead-in, so all of it passes through mkcard.
  ASSERT_EQ(sh("cd " + q(d.path()) + " && truncate -s 256M BIG.RAW && printf '\\000\\200' | "
               "dd of=BIG.RAW bs=1 seek=512 conv=notrunc status=none", &log), 0) << log;
  long kib = 0;
  ASSERT_EQ(mkcardRss(d, {"-o", "card.img", "BIG.RAW"}, &kib), 0) << systest::readFile(d.file("out.txt"));
  EXPECT_LT(kib, 64 * 1024) << "KiB held";
  EXPECT_NE(systest::readFile(d.file("out.txt")).find("BIG.RAW       268435458  play"), std::string::npos)
      << systest::readFile(d.file("out.txt"));
  // One silent sample ahead moves the loud one to byte 514.
  ASSERT_EQ(sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + q(d.file("card.img")) + "@@1048576 ::BIG.RAW - 2>/dev/null | "
               "head -c 516 | tail -c 4 | od -An -tx1", &log), 0);
  EXPECT_EQ(log, " 00 00 00 80\n");
}

struct Refusal {
  const char* name;
  const char* args;   // run in the scratch folder, which holds the inputs below
  int status;
  const char* says;
};

const Refusal kRefusals[] = {
    {"file_over_4_gib", "-o card.img HUGE.RAW", 1, "5368709120 bytes on the card, more than a FAT file holds (4 GiB - 1"},
    {"card_over_32_gib", "-o card.img --size 40G A.RAW", 1, "more than an SDHC card holds (32G)"},
    {"card_of_1k", "-o card.img --size 1K A.RAW", 1, "too small: the smallest FAT16 card is 10M (9M with --no-partition)"},
    {"fat32_too_small", "-o card.img --size 20M --fat 32 A.RAW", 1, "the smallest FAT32 card is 34M"},
    {"files_over_size", "-o card.img --size 10M TWELVE.RAW", 1, "the files take 12M on the card, but its volume holds"},
    {"no_output", "A.RAW", 1, "-o IMAGE is missing"},
    {"no_inputs", "-o card.img", 1, "no files to put on the card"},
    {"unknown_option", "-o card.img --frob A.RAW", 1, "unknown option --frob"},
    {"missing_value", "-o card.img A.RAW --size", 1, "--size wants a value"},
    {"wrong_value", "-o card.img --fat 12 A.RAW", 1, "--fat wants 16 or 32, not '12'"},
    {"check_and_build", "--check card.img A.RAW", 1, "--check takes the card alone"},
    {"help", "-o card.img A.RAW --help", 0, "usage: mkcard -o IMAGE"},
};

TEST(MkcardLimits, RefusesInOneLineAndLeavesNoImage) {
  ScratchDir d("mkcard-refusals");
  std::string log;
  ASSERT_EQ(sh("cd " + q(d.path()) + " && truncate -s 5G HUGE.RAW && truncate -s 12M TWELVE.RAW && "
               "head -c 4096 /dev/zero > A.RAW", &log), 0) << log;
  for (const Refusal& r : kRefusals) {
    std::filesystem::remove(d.file("card.img"));
    const int status = sh("cd " + q(d.path()) + " && " + q(TOOL_MKCARD) + " " + r.args, &log);
    EXPECT_EQ(status, r.status) << r.name << ": " << log;
    EXPECT_NE(log.find(r.says), std::string::npos) << r.name << ": " << log;
    if (r.status != 0) {
      EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << r.name << ": " << log;
    }
    EXPECT_FALSE(std::filesystem::exists(d.file("card.img"))) << r.name << ": an image was left";
  }
}

}  // namespace
