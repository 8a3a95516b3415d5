// lpc-sim as its users see it: the boot loader's checksum rule, faults
// reported with their PC, exit statuses, runs that repeat byte for byte, the
// card as the whole image and pulled out by the clock, underrun stretches, and
// the outputs finished when a signal stops the run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tools/modgen/modgen.h"
#include "tests/system/common/json.h"
#include "tests/system/common/systest.h"

namespace {

using systest::runSim;
using systest::ScratchDir;

constexpr uint32_t kLdrPcVector = 0xE59FF018;  // LDR PC, [PC, #24]: the handler table
constexpr uint32_t kUndefined = 0xE7F000F0;    // permanently undefined on ARMv4T
constexpr uint32_t kBranchSelf = 0xEAFFFFFE;   // B .
constexpr uint32_t kBranchBack = 0xEAFFFFFD;   // B .-4
constexpr uint32_t kReturnFromUndef = 0xE1B0F00E;  // MOVS PC, LR

// A raw image: eight vectors through a handler table, reset at 0x40, every
// other exception at 0x48. `sum` false leaves the checksum word wrong.
std::string image(const std::vector<uint32_t>& resetCode, uint32_t handler, bool sum = true) {
  std::vector<uint32_t> w(0x50 / 4, 0);
  for (unsigned i = 0; i < 8; ++i) w[i] = kLdrPcVector;
  for (unsigned i = 0; i < 8; ++i) w[8 + i] = i == 0 ? 0x40 : 0x48;
  for (size_t i = 0; i < resetCode.size(); ++i) w[0x40 / 4 + i] = resetCode[i];
  w[0x48 / 4] = handler;
  uint32_t total = 0;
  for (unsigned i = 0; i < 8; ++i)
    if (i != 5) total += w[i];
  w[5] = sum ? 0u - total : 0xE1A00000;
  std::string bytes;
  for (uint32_t v : w)
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>(v >> (8 * b));
  return bytes;
}

TEST(LpcSim, PlayerImageBootsAndPrintsItsBanner) {
  ScratchDir dir("boot");
  auto r = runSim({systest::playerElf(), "--until", "Initializing... ", "--seconds", "5"}, dir);
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.console.rfind("\r\nCORVALE Digital Audio Player v0.6.0\r\n", 0), 0u) << r.console;
}

TEST(LpcSim, ImageWithoutChecksumIsRefused) {
  ScratchDir dir("checksum");
  systest::writeFile(dir.file("bad.bin"), image({kBranchSelf}, kBranchSelf, false));
  auto r = runSim({dir.file("bad.bin"), "--seconds", "0.01"}, dir);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.errors.find("do not sum to 0"), std::string::npos) << r.errors;
  EXPECT_EQ(r.console, "");
}

TEST(LpcSim, ParkedHandlerIsAFaultWithItsPc) {
  ScratchDir dir("fault");
  systest::writeFile(dir.file("undef.bin"), image({kUndefined}, kBranchSelf));
  auto r = runSim({dir.file("undef.bin"), "--seconds", "1"}, dir);
  EXPECT_EQ(r.status, 4) << r.errors;
  EXPECT_NE(r.errors.find("undefined"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("0x00000040"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("mode und"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("r15"), std::string::npos) << r.errors;
}

TEST(LpcSim, HandlerThatReturnsRunsOn) {
  ScratchDir dir("returns");
  systest::writeFile(dir.file("loop.bin"), image({kUndefined, kBranchBack}, kReturnFromUndef));
  auto r = runSim({dir.file("loop.bin"), "--seconds", "0.01"}, dir);
  EXPECT_EQ(r.status, 0) << r.errors;
}

TEST(LpcSim, UndecodedAccessIsAFault) {
  ScratchDir dir("unmapped");
  // MOV R0, #0x80000000; LDR R1, [R0]: nothing lives there.
  systest::writeFile(dir.file("unmapped.bin"), image({0xE3A00102, 0xE5901000, kBranchSelf}, kBranchSelf));
  auto r = runSim({dir.file("unmapped.bin"), "--seconds", "0.01"}, dir);
  EXPECT_EQ(r.status, 4) << r.errors;
  EXPECT_NE(r.errors.find("0x80000000"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("PC 0x00000044"), std::string::npos) << r.errors;
}

TEST(LpcSim, TextThatNeverComesHasItsOwnStatus) {
  ScratchDir dir("until");
  auto r = runSim({systest::playerElf(), "--until", "no such text", "--seconds", "0.2"}, dir);
  EXPECT_EQ(r.status, 5) << r.errors;
  EXPECT_NE(r.errors.find("never printed"), std::string::npos) << r.errors;
}

TEST(LpcSim, BadOptionsAreUsageErrors) {
  ScratchDir dir("usage");
  EXPECT_EQ(runSim({"--seconds"}, dir).status, 2);
  EXPECT_EQ(runSim({systest::playerElf(), "--fault", "melt"}, dir).status, 2);
  EXPECT_EQ(runSim({systest::playerElf(), "--card", dir.file("missing.img")}, dir).status, 2);
  EXPECT_EQ(runSim({dir.file("missing.elf")}, dir).status, 3);
}

TEST(LpcSim, HelpIsNotAnError) {
  ScratchDir dir("help");
  EXPECT_EQ(runSim({systest::playerElf(), "--help"}, dir).status, 0);
}

// `make play`'s script on a card that is not there: refused before lpc-sim
// runs, in the system's words, and no claim that anything was written.
TEST(PlayScript, AMissingCardPlaysNothingAndFails) {
  ScratchDir dir("play");
  std::string log;
  const int status = systest::sh("PLAYER_OUT='" + dir.path() + "' PLAYER_ELF='" + systest::playerElf() +
                                     "' '" + systest::sourceDir() + "/scripts/play' '" +
                                     dir.file("missing.img") + "' </dev/null",
                                 &log);
  EXPECT_EQ(status, 1) << log;
  EXPECT_NE(log.find("missing.img: No such file or directory"), std::string::npos) << log;
  EXPECT_EQ(log.find("wrote"), std::string::npos) << log;
}

TEST(LpcSim, SameInputsGiveTheSameRunByteForByte) {
  ScratchDir dir("repeat");
  std::string raw = dir.file("NOISE.RAW"), card = dir.file("card.img");
  ASSERT_EQ(systest::sh("sox -q -n -r 44100 -b 16 -c 1 -e signed-integer " + raw +
                        " synth 0.2 whitenoise gain -12"),
            0);
  systest::makeCard(card, 16, "-F 16", {raw});
  auto once = [&](const std::string& tag) {
    auto r = runSim({systest::playerElf(), "--card", card, "--seed", "7", "--until",
                     "Played all", "--seconds", "10", "--wav", dir.file(tag + ".wav"),
                     "--stats", dir.file(tag + ".json")},
                    dir);
    EXPECT_EQ(r.status, 0) << r.errors;
    return r.console + systest::readFile(dir.file(tag + ".wav")) +
           systest::readFile(dir.file(tag + ".json"));
  };
  std::string first = once("a"), second = once("b");
  EXPECT_GT(first.size(), 10000u);
  EXPECT_TRUE(first == second);
}

// A RAW file of `seconds` of a 440 Hz sine.
std::string sine(const ScratchDir& dir, const std::string& name, double seconds) {
  const std::string path = dir.file(name);
  EXPECT_EQ(systest::sh("sox -q -n -r 44100 -b 16 -c 1 -e signed-integer -t raw " + path + " synth " +
                        std::to_string(seconds) + " sine 440 vol 0.5"),
            0);
  return path;
}

// A card taken out and put back while the player does not touch it is a fresh
// card at power-up all the same: the next read gets no answer, and the player
// has to bring the card up again from CMD0.
TEST(LpcSim, EjectionFollowsTheClockNotTheTraffic) {
  ScratchDir dir("eject-clock");
  // TONE.MOD's samples sit in the heap and its one pattern is read at its
  // start: no card traffic from then to its end (7.2 s).
  const std::vector<uint8_t> tone = modgen::write(modgen::suite().front().second);
  systest::writeFile(dir.file("TONE.MOD"), std::string(tone.begin(), tone.end()));
  const std::string a = sine(dir, "A.RAW", 0.3), longRaw = sine(dir, "LONG.RAW", 4);
  systest::makeCard(dir.file("mod.img"), 16, "-F 16", {dir.file("TONE.MOD"), a});
  systest::makeCard(dir.file("raw.img"), 16, "-F 16", {longRaw});
  const struct {
    const char* what;
    std::string card;
    std::vector<std::string> how;
  } cases[] = {
      {"a heap-only module", dir.file("mod.img"),
       {"--fault", "eject:from=2,until=2.5", "--until", "Playing file A.RAW", "--seconds", "20"}},
      {"a RAW file paused across the window", dir.file("raw.img"),
       {"--press", "1-1.1:pause 3-3.1:pause", "--fault", "eject:from=1.5,until=2.5", "--seconds", "5"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {systest::playerElf(), "--card", c.card, "--stats", dir.file("s.json")};
    args.insert(args.end(), c.how.begin(), c.how.end());
    auto r = runSim(args, dir);
    EXPECT_EQ(r.status, 0) << c.what << r.errors;
    const size_t lost = r.console.find("Card lost, looking for a card...");
    EXPECT_NE(lost, std::string::npos) << c.what << r.console;
    EXPECT_EQ(r.console.find("Card lost", lost + 1), std::string::npos) << c.what;
    const systest::Json s = systest::readJson(dir.file("s.json"));
    EXPECT_GE(s["card"]["counts"]["CMD0"].number(), 2) << c.what << ": no CMD0 after the window";
  }
}

// The card holds the whole image (mkfs.fat -C f6.img 300000 -F 16 -s 128: a
// volume of 599,949 sectors in 600,000, on a card of 600,064), and mkcard
// --check judges a card as lpc-sim plays it: the same volume cut short mounts
// on both while the card's last step holds it (its tail reads as zeros), and
// on neither below that.
TEST(LpcSim, CardHoldsTheWholeImageAndTheCheckAgrees) {
  ScratchDir dir("capacity");
  const std::string a = sine(dir, "A.RAW", 0.3);
  const struct {
    uint64_t sectors;
    const char* drive;  // the player's capacity line
    bool plays;
  } cases[] = {
      {600000, "Drive Size is 307232768 Bytes (600064 Sectors)", true},
      {599940, "Drive Size is 307232768 Bytes (600064 Sectors)", true},
      {599800, "Drive Size is 307101696 Bytes (599808 Sectors)", false},
  };
  for (const auto& c : cases) {
    const std::string card = dir.file("f6-" + std::to_string(c.sectors) + ".img");
    ASSERT_EQ(systest::sh("mkfs.fat -C " + card + " 300000 -F 16 -s 128 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i " +
                          card + " " + a + " :: && truncate -s " + std::to_string(c.sectors * 512) + " " + card),
              0);
    auto r = runSim({systest::playerElf(), "--card", card, "--until", "Playing file A.RAW", "--seconds", "3"}, dir);
    EXPECT_NE(r.console.find(c.drive), std::string::npos) << c.sectors << r.console;
    EXPECT_EQ(r.status, c.plays ? 0 : 5) << c.sectors << r.console;
    std::string log;
    const int check = systest::sh(std::string(LPCSIM_MKCARD) + " --check " + card, &log);
    EXPECT_EQ(check == 0, c.plays) << c.sectors << log;
    EXPECT_EQ(log.find("A.RAW") != std::string::npos, c.plays) << c.sectors << log;
  }
}

// A card as slow as the read time-out allows (100 ms to every data token):
// the RAW file falls behind the DAC in long stretches. Every stale slot counts,
// sent before it was written at all or written before its last send, and a
// run of them is one stretch; only the first 16 stretches are kept, and the
// last of them does not take in the ones after it.
TEST(LpcSim, UnderrunsOfASlowCardCountInStretches) {
  ScratchDir dir("slow");
  systest::makeCard(dir.file("card.img"), 16, "-F 16", {sine(dir, "LONG.RAW", 4)});
  auto r = runSim({systest::playerElf(), "--card", dir.file("card.img"), "--card-latency", "100000",
                   "--seconds", "10", "--stats", dir.file("s.json")},
                  dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  const systest::Json u = systest::readJson(dir.file("s.json"))["underruns"];
  const systest::Json& stretches = u["stretches"];
  ASSERT_EQ(stretches.size(), 16u);
  const double first = stretches.items().front()["frames"].number();
  EXPECT_GT(first, 1000);
  double kept = 0;
  for (const systest::Json& st : stretches.items()) {
    kept += st["frames"].number();
    EXPECT_LE(st["frames"].number(), 2 * first) << st["at"].number();
  }
  EXPECT_GT(u["slots"].number(), kept) << "later stretches count in the total only";
}

// SIGINT, SIGTERM and SIGHUP stop the run with its outputs finished as at a
// normal end: the WAV's header gives its true length and the stats are whole.
// The process then ends by the signal, so that a shell sees it.
TEST(LpcSim, StopSignalsFinishTheWavAndTheStats) {
  ScratchDir dir("signals");
  systest::makeCard(dir.file("card.img"), 16, "-F 16", {sine(dir, "LONG.RAW", 4)});
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string wav = dir.file("out.wav"), stats = dir.file("s.json");
    std::filesystem::remove(wav);
    std::filesystem::remove(stats);
    const pid_t pid = fork();
    if (pid == 0) {
      execl(PLAYER_LPC_SIM, PLAYER_LPC_SIM, systest::playerElf().c_str(), "--card", dir.file("card.img").c_str(),
            "--seconds", "100", "--wav", wav.c_str(), "--stats", stats.c_str(), "--console", "/dev/null",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 2000 && systest::readFile(wav).size() < 100000; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " status " << status;
    const std::string b = systest::readFile(wav);
    ASSERT_GT(b.size(), 100000u) << sig;
    auto le32 = [&](size_t at) {
      return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
             uint32_t(uint8_t(b[at + 3])) << 24;
    };
    EXPECT_EQ(le32(4), b.size() - 8) << sig;
    EXPECT_EQ(le32(40), b.size() - 44) << sig;
    const systest::Json s = systest::readJson(stats);
    EXPECT_GT(s["time"]["seconds"].number(), 0) << sig;
    EXPECT_FALSE(s["fault"].boolean()) << sig;
  }
}

}  // namespace
