// mkcard's images: sound FAT volumes in every layout it makes, the files in
// the order given, and a card the simulated player plays through with the
// converted audio in the right coding.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/system/tools/tooltest.h"

namespace {

using systest::ScratchDir;
using tooltest::sh;
using tooltest::q;

struct Layout {
  const char* name;
  const char* args;
  bool partition;
  const char* fat;     // what fsck.fat or mdir reports
  unsigned type;       // partition type expected, 0 without a table
  bool fsck;           // cutting a 4 GiB partition out for fsck.fat costs seconds
};

const Layout kLayouts[] = {
    {"fat16_partition", "", true, "FAT16", 0x06, true},
    {"fat16_small_partition", "--size 16M", true, "FAT16", 0x04, true},
    {"fat16_whole_card", "--no-partition", false, "FAT16", 0, true},
    {"fat16_type_5e", "--type 5E", true, "FAT16", 0x5E, true},
    {"fat32_from_512m", "--size 600M", true, "FAT32", 0x0B, true},
    {"sdhc_size", "--size 4G", true, "FAT32", 0x0B, false},
};

class MkcardLayout : public ::testing::TestWithParam<Layout> {};

// Files of four kinds in an order that is not their names' order.
std::vector<std::string> inputs(const ScratchDir& d) {
  std::string log;
  EXPECT_EQ(sh("sox -n -r 22050 -b 16 -c 2 " + q(d.file("tone.wav")) + " synth 0.3 sine 500 gain -6", &log), 0) << log;
  EXPECT_EQ(sh("sox -n -t raw -r 44100 -b 16 -c 1 -e signed-integer -L " + q(d.file("ZED.RAW")) +
                   " synth 0.2 sine 300 gain -6", &log), 0) << log;
  tooltest::writeModule(d.file("SONG.MOD"), tooltest::smallModule());
  systest::writeFile(d.file("NOTES.TXT"), "skipped\r\n");
  return {d.file("ZED.RAW"), d.file("tone.wav"), d.file("NOTES.TXT"), d.file("SONG.MOD")};
}

TEST_P(MkcardLayout, PassesFsckListsAndPlaysInTheGivenOrder) {
  const Layout& l = GetParam();
  ScratchDir d(std::string("mkcard-") + l.name);
  std::string args = l.args;
  for (const std::string& f : inputs(d)) args += " " + q(f);
  std::string log;
  ASSERT_EQ(tooltest::mkcard("-o " + q(d.file("card.img")) + " " + args, log), 0) << log;
  if (l.fsck) {
    const std::string volume = l.partition ? tooltest::partitionOf(d.file("card.img"), d) : d.file("card.img");
    ASSERT_EQ(sh("fsck.fat -n " + q(volume), &log), 0) << log;
    EXPECT_NE(log.find(l.partition ? "partition.img: 5 files" : "card.img: 5 files"), std::string::npos) << log;
  }
  const std::string volume = d.file("card.img") + (l.partition ? "@@1048576" : "");
  ASSERT_EQ(sh("MTOOLS_SKIP_CHECK=1 minfo -i " + q(volume) + " :: | grep -c 'disk type=\"FAT32'", &log),
            std::string(l.fat) == "FAT32" ? 0 : 1) << log;
  ASSERT_EQ(sh("MTOOLS_SKIP_CHECK=1 mdir -b -i " + q(volume) + " ::", &log), 0) << log;
  EXPECT_EQ(log, "::/ZED.RAW\n::/TONE.RAW\n::/NOTES.TXT\n::/SONG.MOD\n");
  ASSERT_EQ(sh("sfdisk -d " + q(d.file("card.img")) + " 2>/dev/null | grep -o 'type=[0-9a-f]*'", &log),
            l.partition ? 0 : 1);
  if (l.partition) {
    std::ostringstream want;
    want << "type=" << std::hex << l.type << "\n";
    EXPECT_EQ(log, want.str());
  }
  // The player mounts it and plays the files in that order.
  std::vector<std::string> sim = {tooltest::elf(), "--card", d.file("card.img"), "--until",
                                  "Playing file SONG.MOD...", "--seconds", "10"};
  if (std::string(l.args).find("4G") != std::string::npos) sim.insert(sim.end(), {"--card-type", "sdhc"});
  const systest::SimResult r = systest::runSim(sim, d);
  ASSERT_EQ(r.status, 0) << r.console << r.errors;
  const size_t zed = r.console.find("Playing file ZED.RAW..."), tone = r.console.find("Playing file TONE.RAW...");
  EXPECT_LT(zed, tone) << r.console;
  EXPECT_NE(r.console.find("Scanning: NOTES   TXT[TXT]\r"), std::string::npos) << r.console;
  // A sparse file: the card's size costs next to nothing on disk.
  ASSERT_EQ(sh("du -k " + q(d.file("card.img")) + " | cut -f1", &log), 0);
  EXPECT_LT(std::stoul(log), 32768u) << "not sparse";
}

INSTANTIATE_TEST_SUITE_P(Layouts, MkcardLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadInput {
  const char* name;
  const char* args;   // after -o IMAGE, in the scratch folder
  const char* says;
};

const BadInput kBadInputs[] = {
    {"not_8_3", "tone.wav=LONGERNAME.RAW", "is not an 8.3 name"},
    {"audio_not_raw", "tone.wav=TONE.WAV", "audio is stored as RAW"},
    {"same_name_twice", "tone.wav=A.RAW tone.wav=A.RAW", "a second file named A.RAW"},
    {"refused_type", "--type 0C tone.wav", "partition type 0x0C is not one the player mounts"},
    {"missing", "nothere.wav", "nothere.wav: No such file or directory"},
};

TEST(Mkcard, RefusesWhatThePlayerCouldNotUse) {
  ScratchDir d("mkcard-bad");
  std::string log;
  ASSERT_EQ(sh("cd " + q(d.path()) + " && sox -n -r 44100 -b 16 -c 1 tone.wav synth 0.1 sine 500", &log), 0) << log;
  for (const BadInput& b : kBadInputs) {
    std::string args = b.args;
    const int status = tooltest::sh("cd " + q(d.path()) + " && " + q(TOOL_MKCARD) + " -o card.img " + args, &log);
    EXPECT_EQ(status, 1) << b.name << ": " << log;
    EXPECT_NE(log.find(b.says), std::string::npos) << b.name << ": " << log;
  }
}

TEST(Mkcard, SaysWhatItRenamesAndWhatThePlayerSkips) {
  ScratchDir d("mkcard-names");
  std::string log;
  ASSERT_EQ(sh("cd " + q(d.path()) + " && sox -n -r 44100 -b 16 -c 1 'My Long Song.flac' synth 0.1 sine 500", &log), 0);
  tooltest::writeModule(d.file("tune.mod"), tooltest::smallModule());
  tooltest::writeModule(d.file("BIG.MOD"), tooltest::smallModule(3200));
  systest::writeFile(d.file("readme.txt"), "x");
  ASSERT_EQ(tooltest::mkcard("-o " + q(d.file("card.img")) + " " + q(d.file("My Long Song.flac")) + " " +
                                 q(d.file("tune.mod")) + " " + q(d.file("BIG.MOD")) + " " + q(d.file("readme.txt")),
                             log), 0) << log;
  // The module whose sample streams, named, as --check says it.
  EXPECT_NE(log.find("mkcard: " + d.file("BIG.MOD") + ": plays; 1 sample streams from the card"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("mkcard: " + d.file("tune.mod") + ": plays;"), std::string::npos) << log;
  EXPECT_NE(log.find("not an 8.3 name; stored as MYLONGSO.RAW"), std::string::npos) << log;
  EXPECT_NE(log.find("stored as TUNE.MOD: the player matches MOD and RAW in upper case only"), std::string::npos) << log;
  EXPECT_NE(log.find("copied as README.TXT; the player skips it"), std::string::npos) << log;
}

// A converted sound of 1,000 samples (3.9 sectors) keeps every sample: the
// file takes whole sectors, rounded up, then the two silent ones the player
// needs to reach the end.
TEST(MkcardConversion, SoundEndsOnWholeSectorsWithItsLastSamples) {
  ScratchDir d("mkcard-convert");
  std::string log;
  std::string samples;
  for (int i = 0; i < 1000; ++i) {
    const int v = 1000 + 7 * i;  // far from the values that would need a lead-in
    samples += static_cast<char>(v & 0xFF);
    samples += static_cast<char>(v >> 8);
  }
  systest::writeFile(d.file("in.raw"), samples);
  ASSERT_EQ(sh("sox -t raw -r 44100 -b 16 -c 1 -e signed-integer -L " + q(d.file("in.raw")) + " " +
                   q(d.file("in.wav")), &log), 0) << log;
  ASSERT_EQ(tooltest::mkcard("--no-partition -o " + q(d.file("card.img")) + " " + q(d.file("in.wav")) +
                                 "=TONE.RAW", log), 0) << log;
  ASSERT_EQ(sh("MTOOLS_SKIP_CHECK=1 mcopy -i " + q(d.file("card.img")) + " ::TONE.RAW " +
                   q(d.file("TONE.RAW")), &log), 0) << log;
  const std::string raw = systest::readFile(d.file("TONE.RAW"));
  EXPECT_EQ(raw.size(), 4u * 512 + 2 * 512);
  EXPECT_EQ(raw.substr(0, samples.size()), samples) << "the sound, its last samples included";
  EXPECT_EQ(raw.substr(samples.size()), std::string(raw.size() - samples.size(), '\0'));
}

// A tone whose 256th sample sits at its peak: written as it is, the player's
// test on the second sector would take the file as unsigned.
TEST(Mkcard, ConvertedWavPlaysInTheRightCoding) {
  ScratchDir d("mkcard-play");
  std::string log;
  // 44,100 / 1,024 Hz: a quarter period is 256 samples.
  ASSERT_EQ(sh("sox -n -r 44100 -b 16 -c 1 " + q(d.file("peak.wav")) + " synth 0.6 sine 43.06640625 gain -0.3", &log), 0);
  tooltest::writeModule(d.file("SONG.MOD"), tooltest::smallModule());
  ASSERT_EQ(tooltest::mkcard("-o " + q(d.file("card.img")) + " " + q(d.file("SONG.MOD")) + " " +
                                 q(d.file("peak.wav")) + "=PEAK.RAW", log), 0) << log;
  EXPECT_NE(log.find("of silence ahead, so that the player takes it as signed"), std::string::npos) << log;

  const systest::SimResult r = systest::runSim(
      {tooltest::elf(), "--card", d.file("card.img"), "--until", "Played all, starting over...",
       "--seconds", "20", "--wav", d.file("out.wav")}, d);
  ASSERT_EQ(r.status, 0) << r.errors << r.console;
  const size_t mod = r.console.find("Playing file SONG.MOD...");
  const size_t raw = r.console.find("Playing file PEAK.RAW...");
  ASSERT_NE(mod, std::string::npos) << r.console;
  ASSERT_NE(raw, std::string::npos) << r.console;
  EXPECT_LT(mod, raw);

  // Read in the wrong coding, the loud tone would jump by about 65536 steps
  // at each of its crossings; read right, it is smooth and loud.
  const std::vector<int16_t> s = tooltest::wavSamples(d.file("out.wav"));
  ASSERT_GT(s.size(), 44100u);
  int peak = 0;
  unsigned jumps = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (i > s.size() - 44100) peak = std::max(peak, std::abs(int{s[i]}));
    if (std::abs(int{s[i]} - int{s[i - 1]}) > 0x8000) ++jumps;
  }
  EXPECT_GT(peak, 30000);
  EXPECT_EQ(jumps, 0u);
}

}  // namespace
