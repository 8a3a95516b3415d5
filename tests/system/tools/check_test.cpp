// mkcard --check on cards made the way other tools make them: what the
// player does with each entry, and the partition type it refuses.
#include <gtest/gtest.h>

#include "tests/system/tools/tooltest.h"

namespace {

using systest::ScratchDir;
using tooltest::sh;
using tooltest::q;

const char* const kMtools = "MTOOLS_SKIP_CHECK=1 ";

// The line of an entry in the report, and the notes under it.
std::string entry(const std::string& report, const std::string& name) {
  const size_t at = report.find("  " + name + " ");
  if (at == std::string::npos) return "";
  size_t end = at + 1;
  while ((end = report.find('\n', end)) != std::string::npos && report.compare(end + 1, 6, "      ") == 0) ++end;
  return report.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(Check, ReportsAFragmentedRawFile) {
  ScratchDir d("check-fragment");
  std::string log;
  // One-sector clusters; a deleted file leaves a hole that the next copy
  // fills first and then carries on past the file after it.
  ASSERT_EQ(sh("cd " + q(d.path()) + " && truncate -s 16M card.img && mkfs.fat -F 16 -s 1 card.img && "
               "head -c 2048 /dev/zero > a.bin && head -c 1024 /dev/zero > b.bin && "
               "sox -n -t raw -r 44100 -b 16 -c 1 -e signed-integer -L big.raw synth 0.2 sine 300 gain -6 && " +
               kMtools + "mcopy -i card.img a.bin ::A.TXT && " + kMtools + "mcopy -i card.img b.bin ::B.TXT && " +
               kMtools + "mdel -i card.img ::A.TXT && " + kMtools + "mcopy -i card.img big.raw ::BIG.RAW", &log), 0)
      << log;
  EXPECT_EQ(tooltest::mkcard("--check " + q(d.file("card.img")), log), 2) << log;
  const std::string e = entry(log, "BIG.RAW");
  EXPECT_NE(e.find("not contiguous"), std::string::npos) << log;
  EXPECT_NE(e.find("only the first 2048 of 17640 bytes lie in consecutive sectors"), std::string::npos) << log;
  EXPECT_NE(entry(log, "B.TXT").find("skip"), std::string::npos) << log;
}

// A streamed module in a hole of one deleted file and past the file after
// it: it plays, slower; the note says how much of it is contiguous.
TEST(Check, SaysWhenAStreamedModuleIsNotContiguous) {
  ScratchDir d("check-stream-fragment");
  tooltest::writeModule(d.file("big.mod"), tooltest::smallModule(3200));
  std::string log;
  ASSERT_EQ(sh("cd " + q(d.path()) + " && truncate -s 16M card.img && mkfs.fat -F 16 -s 1 card.img && "
               "head -c 2048 /dev/zero > a.bin && head -c 1024 /dev/zero > b.bin && " +
               kMtools + "mcopy -i card.img a.bin ::A.TXT && " + kMtools + "mcopy -i card.img b.bin ::B.TXT && " +
               kMtools + "mdel -i card.img ::A.TXT && " + kMtools + "mcopy -i card.img big.mod ::BIG.MOD", &log), 0)
      << log;
  tooltest::mkcard("--check " + q(d.file("card.img")), log);
  const std::string e = entry(log, "BIG.MOD");
  EXPECT_NE(e.find("play"), std::string::npos) << log;
  EXPECT_NE(e.find("its file is not contiguous (the first 2048 of 5308 bytes are)"), std::string::npos) << log;
}

TEST(Check, ReportsAStreamedModuleAndRawInTheWrongCoding) {
  ScratchDir d("check-fit");
  tooltest::writeModule(d.file("BIG.MOD"), tooltest::smallModule(3200));
  tooltest::writeModule(d.file("SMALL.MOD"), tooltest::smallModule(1000));
  std::string log;
  // Signed samples straight from sox, loud where the player tests them.
  ASSERT_EQ(sh("sox -n -t raw -r 44100 -b 16 -c 1 -e signed-integer -L " + q(d.file("PEAK.RAW")) +
                   " synth 0.6 sine 43.06640625 gain -0.3", &log), 0);
  systest::makeCard(d.file("card.img"), 16, "-F 16",
                    {d.file("BIG.MOD"), d.file("SMALL.MOD"), d.file("PEAK.RAW")});
  EXPECT_EQ(tooltest::mkcard("--check " + q(d.file("card.img")), log), 2) << log;
  EXPECT_NE(entry(log, "BIG.MOD").find("play"), std::string::npos) << log;
  EXPECT_NE(entry(log, "BIG.MOD").find("plays; 1 sample streams from the card, so the file should be contiguous"),
            std::string::npos) << log;
  EXPECT_EQ(entry(log, "BIG.MOD").find("not contiguous ("), std::string::npos) << log;
  EXPECT_NE(entry(log, "SMALL.MOD").find("play"), std::string::npos) << log;
  EXPECT_NE(entry(log, "PEAK.RAW").find("wrong coding"), std::string::npos) << log;
  EXPECT_NE(entry(log, "PEAK.RAW").find("looks signed but would be decoded as unsigned"), std::string::npos) << log;
}

TEST(Check, SaysWhatEachModuleIs) {
  ScratchDir d("check-kind");
  modgen::Module eight = tooltest::smallModule(), never = tooltest::smallModule();
  eight.type = "FLT8";
  never.patterns[0].rows[4][3] = {0, 0, 0xE, 0x61};
  never.patterns[0].rows[6][3] = {0, 0, 0xE, 0x61};
  tooltest::writeModule(d.file("EIGHT.MOD"), eight);
  tooltest::writeModule(d.file("NEVER.MOD"), never);
  // Header and pattern only: the file ends before its sample's data.
  const std::vector<uint8_t> whole = modgen::write(tooltest::smallModule(1000));
  systest::writeFile(d.file("TRUNC.MOD"), std::string(whole.begin(), whole.begin() + 1084 + 1024));
  std::string log;
  // sox writes a WAV whatever the name says.
  ASSERT_EQ(sh("sox -n -t wav -r 44100 -b 16 " + q(d.file("WAVE.MOD")) + " synth 0.1 sine 440", &log), 0) << log;
  systest::makeCard(d.file("card.img"), 16, "-F 16",
                    {d.file("EIGHT.MOD"), d.file("NEVER.MOD"), d.file("WAVE.MOD"), d.file("TRUNC.MOD")});
  EXPECT_EQ(tooltest::mkcard("--check " + q(d.file("card.img")), log), 2) << log;
  const struct {
    const char* name;
    const char* says;
  } cases[] = {
      {"EIGHT.MOD", "wrong channels"},
      {"EIGHT.MOD", "a module for 8 channels (tag FLT8): the player plays it as four channels"},
      {"NEVER.MOD", "never ends"},
      {"NEVER.MOD", "never ends: the player stays on it until next is pressed"},
      {"WAVE.MOD", "not a module the player reads: a WAV file (RIFF/WAVE)"},
      {"TRUNC.MOD", "2108  truncated"},
      {"TRUNC.MOD", "the file is truncated: it ends 1000 bytes before its samples' end; sample 1 is short"},
  };
  for (const auto& c : cases) EXPECT_NE(entry(log, c.name).find(c.says), std::string::npos) << c.name << "\n" << log;
}

TEST(Check, WarnsOfARefusedPartitionTypeWithTheFix) {
  ScratchDir d("check-type");
  tooltest::writeModule(d.file("SONG.MOD"), tooltest::smallModule());
  std::string log;
  ASSERT_EQ(tooltest::mkcard("-o " + q(d.file("card.img")) + " --size 600M " + q(d.file("SONG.MOD")), log), 0) << log;
  ASSERT_EQ(sh("sfdisk --part-type " + q(d.file("card.img")) + " 1 c", &log), 0) << log;
  EXPECT_EQ(tooltest::mkcard("--check " + q(d.file("card.img")), log), 2) << log;
  EXPECT_NE(log.find("partition 1 holds a FAT32 volume but has type 0x0C"), std::string::npos) << log;
  EXPECT_NE(log.find("Fix: sfdisk --part-type IMAGE 1 b"), std::string::npos) << log;
  EXPECT_NE(entry(log, "SONG.MOD").find("play"), std::string::npos) << log;

  // After the fix the player mounts it, and the check is clean.
  ASSERT_EQ(sh("sfdisk --part-type " + q(d.file("card.img")) + " 1 b", &log), 0) << log;
  EXPECT_EQ(tooltest::mkcard("--check " + q(d.file("card.img")), log), 0) << log;
  const systest::SimResult r = systest::runSim(
      {tooltest::elf(), "--card", d.file("card.img"), "--until", "Playing file SONG.MOD...", "--seconds", "5"}, d);
  EXPECT_EQ(r.status, 0) << r.console << r.errors;
}

}  // namespace
