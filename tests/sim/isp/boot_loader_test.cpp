// The boot loader's serial protocol byte for byte: the synchronisation and
// commands as the user manual shows them, the return code of each refusal,
// the checksummed data phases, and what programming does to flash.
#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "sim/isp/boot_loader.h"
#include "sim/isp/uuencode.h"

namespace {

using sim::isp::BootLoader;

std::string send(BootLoader& b, const std::string& bytes) {
  std::string reply;
  b.receive(bytes, reply);
  return reply;
}

// A boot loader past synchronisation, echo switched off so that each
// answer stands alone.
struct Synced : ::testing::Test {
  void SetUp() override {
    send(b, "?Synchronized\r\n16934\r\n");
    ASSERT_EQ(send(b, "A 0\r\n"), "A 0\r\n0\r\n");
  }
  std::string cmd(const std::string& line) { return send(b, line + "\r\n"); }
  // Writes `bytes` to RAM at `addr` through W with correct checksums.
  void writeRam(uint32_t addr, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(cmd("W " + std::to_string(addr) + " " + std::to_string(bytes.size())), "0\r\n");
    for (size_t block = 0; block < bytes.size(); block += 20 * 45) {
      uint32_t sum = 0;
      for (size_t i = block; i < std::min(bytes.size(), block + 20 * 45); i += 45) {
        std::vector<uint8_t> line(bytes.begin() + i, bytes.begin() + std::min(bytes.size(), i + 45));
        for (uint8_t v : line) sum += v;
        ASSERT_EQ(send(b, sim::isp::uuEncodeLine(line) + "\r\n"), "");
      }
      ASSERT_EQ(cmd(std::to_string(sum)), "OK\r\n");
    }
  }
  BootLoader b;
};

TEST(BootLoaderTranscript, ShortSessionAsTheManualShowsIt) {
  // Echo on, as after reset: every byte the host sends comes back first.
  BootLoader b;
  struct Step {
    const char* host;
    const char* device;
  } steps[] = {
      {"?", "Synchronized\r\n"},
      {"Synchronized\r\n", "Synchronized\r\nOK\r\n"},
      {"16934\r\n", "16934\r\nOK\r\n"},
      {"U 23130\r\n", "U 23130\r\n0\r\n"},
      {"J\r\n", "J\r\n0\r\n327441\r\n"},
      {"K\r\n", "K\r\n0\r\n2\r\n21\r\n"},
      {"P 2 3\r\n", "P 2 3\r\n0\r\n"},
      {"E 2 3\r\n", "E 2 3\r\n0\r\n"},
      {"W 1073742336 4\r\n", "W 1073742336 4\r\n0\r\n"},
      {"$`0(#!```\r\n", "$`0(#!```\r\n"},
      {"10\r\n", "10\r\nOK\r\n"},
      {"P 2 2\r\n", "P 2 2\r\n0\r\n"},
      {"C 8192 1073742336 256\r\n", "C 8192 1073742336 256\r\n0\r\n"},
      {"M 8192 1073742336 4\r\n", "M 8192 1073742336 4\r\n0\r\n"},
      {"B 57600 1\r\n", "B 57600 1\r\n0\r\n"},
      {"G 0 A\r\n", "G 0 A\r\n0\r\n"},
  };
  for (const Step& s : steps) EXPECT_EQ(send(b, s.host), s.device) << "host sent " << s.host;
  EXPECT_TRUE(b.started());
  EXPECT_EQ(b.baudRate(), 57600u);
  EXPECT_EQ(b.flash()[8192], 1);
  EXPECT_EQ(b.flash()[8195], 4);
  EXPECT_EQ(b.flash()[8196], 0) << "the rest of the 256 bytes came from RAM, zero";
  EXPECT_EQ(b.flash()[8448], 0xFF) << "erased and not written";
}

TEST(BootLoaderTranscript, SynchronisationStartsOverOnAWrongAnswer) {
  BootLoader b;
  EXPECT_EQ(send(b, "xx"), "") << "nothing before the '?'";
  EXPECT_EQ(send(b, "?"), "Synchronized\r\n");
  EXPECT_EQ(send(b, "Synchronised\r\n"), "Synchronised\r\n");  // echoed, not accepted
  EXPECT_FALSE(b.synchronised());
  EXPECT_EQ(send(b, "?Synchronized\n"), "Synchronized\r\nSynchronized\nOK\r\n");
  EXPECT_EQ(send(b, "12000\r\n"), "12000\r\nOK\r\n");
  EXPECT_EQ(send(b, "J\r\n"), "J\r\n0\r\n327441\r\n");
}

TEST_F(Synced, ReturnCodesOfRefusedCommands) {
  struct Case {
    const char* line;
    unsigned code;
  } locked[] = {
      {"C 0 1073742336 256", 15}, {"E 0 0", 15}, {"G 0 A", 15}, {"U 1234", 16}, {"U", 12},
      {"P 8 8", 7}, {"P 3 2", 7}, {"P 0", 12}, {"I 9 9", 7},
      {"W 1073742337 4", 13}, {"W 1073742336 3", 6}, {"W 1073750000 32", 14}, {"W 0 4", 14},
      {"R 1 4", 13}, {"R 0 6", 6}, {"R 536870912 4", 14},
      {"B 1234 1", 17}, {"B 9600 3", 18}, {"A 2", 12}, {"J 1", 12},
      {"X", 1}, {"JJ", 1}, {"P a b", 12},
      {"M 0 1 4", 13}, {"M 0 4 3", 6}, {"M 0 536870912 4", 14},
  };
  for (const Case& c : locked) EXPECT_EQ(cmd(c.line), std::to_string(c.code) + "\r\n") << c.line;
  ASSERT_EQ(cmd("U 23130"), "0\r\n");
  Case unlocked[] = {
      {"C 1 1073742336 256", 3}, {"C 0 1073742337 256", 2}, {"C 0 1073742336 100", 6},
      {"C 0 536870912 256", 4},  {"C 32768 1073742336 256", 5}, {"C 0 1073742336 256", 9},
      {"G 1 A", 13},             {"G 1 T", 13}, {"G 0 X", 12}, {"G 65536 A", 14},
  };
  for (const Case& c : unlocked) EXPECT_EQ(cmd(c.line), std::to_string(c.code) + "\r\n") << c.line;
  ASSERT_EQ(cmd("P 0 0"), "0\r\n");
  EXPECT_EQ(cmd("E 0 1"), "9\r\n") << "sector 1 was not prepared";
  EXPECT_EQ(cmd("C 3840 1073742336 512"), "9\r\n") << "the copy reaches into sector 1";
  EXPECT_FALSE(b.started());
}

TEST_F(Synced, WrongChecksumIsRefusedWithResendAndTheBlockRewritten) {
  ASSERT_EQ(cmd("W 1073742336 8"), "0\r\n");
  std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(send(b, sim::isp::uuEncodeLine(data) + "\r\n"), "");
  EXPECT_EQ(cmd("37"), "RESEND\r\n");  // the sum is 36
  std::vector<uint8_t> other = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(send(b, sim::isp::uuEncodeLine(other) + "\r\n"), "");
  EXPECT_EQ(cmd("72"), "OK\r\n");
  EXPECT_EQ(b.ram()[0x200], 9);
  EXPECT_EQ(b.ram()[0x207], 9);
  EXPECT_EQ(b.ram()[0x208], 0) << "nothing past the count";
  EXPECT_EQ(cmd("J"), "0\r\n327441\r\n") << "back in command mode";
}

TEST_F(Synced, MalformedLineAndEarlyChecksumAskForTheBlockAgain) {
  ASSERT_EQ(cmd("W 1073742336 4"), "0\r\n");
  EXPECT_EQ(send(b, "$`0(\x01!```\r\n"), "");
  EXPECT_EQ(cmd("10"), "RESEND\r\n") << "a character outside the alphabet";
  EXPECT_EQ(send(b, "$`0(#!```\r\n"), "");
  EXPECT_EQ(cmd("10"), "OK\r\n");
  ASSERT_EQ(cmd("W 1073742336 900"), "0\r\n");
  EXPECT_EQ(send(b, sim::isp::uuEncodeLine(std::vector<uint8_t>(45, 1)) + "\r\n"), "");
  EXPECT_EQ(cmd("45"), "RESEND\r\n") << "a checksum before the block's 20 lines";
}

TEST_F(Synced, MultiBlockWriteAndReadBack) {
  std::vector<uint8_t> data(1000);
  std::iota(data.begin(), data.end(), uint8_t{7});
  writeRam(0x40000400, data);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), b.ram().begin() + 0x400));

  // R sends 20 lines and a checksum, and waits for the host's OK or RESEND.
  std::string first = cmd("R 1073742848 1000");
  ASSERT_EQ(first.rfind("0\r\n", 0), 0u);
  std::vector<uint8_t> back;
  auto decode = [&](const std::string& text, uint32_t& sum) {
    size_t lines = 0, pos = 0;
    sum = 0;
    for (size_t eol; (eol = text.find("\r\n", pos)) != std::string::npos; pos = eol + 2, ++lines) {
      std::string line = text.substr(pos, eol - pos);
      if (lines == 0 && line == "0") continue;  // the return code
      std::vector<uint8_t> bytes;
      if (line.find_first_not_of("0123456789") == std::string::npos) {
        sum = static_cast<uint32_t>(std::stoul(line));
        return;
      }
      ASSERT_TRUE(sim::isp::uuDecodeLine(line, bytes));
      back.insert(back.end(), bytes.begin(), bytes.end());
    }
  };
  uint32_t sum = 0;
  decode(first, sum);
  ASSERT_EQ(back.size(), 900u);
  EXPECT_EQ(sum, std::accumulate(data.begin(), data.begin() + 900, 0u));
  std::string again = cmd("RESEND");
  back.resize(0);
  decode(again, sum);
  EXPECT_EQ(back.size(), 900u) << "the same block again";
  std::string last = cmd("OK");
  back.clear();
  decode(last, sum);
  ASSERT_EQ(back.size(), 100u);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 900));
  EXPECT_EQ(cmd("OK"), "");
  EXPECT_EQ(cmd("J"), "0\r\n327441\r\n");
}

TEST_F(Synced, ProgrammingClearsBitsAndEraseSetsThem) {
  ASSERT_EQ(cmd("U 23130"), "0\r\n");
  std::vector<uint8_t> ones(256, 0xF0), other(256, 0x3C);
  writeRam(0x40000200, ones);
  ASSERT_EQ(cmd("P 1 1"), "0\r\n");
  ASSERT_EQ(cmd("C 4096 1073742336 256"), "0\r\n");
  EXPECT_EQ(cmd("C 4096 1073742336 256"), "9\r\n") << "a copy protects the sector again";
  writeRam(0x40000200, other);
  ASSERT_EQ(cmd("P 1 1"), "0\r\n");
  ASSERT_EQ(cmd("C 4096 1073742336 256"), "0\r\n");
  EXPECT_EQ(b.flash()[4096], 0x30) << "programming only clears bits";
  EXPECT_EQ(cmd("I 0 0"), "0\r\n");
  EXPECT_EQ(cmd("I 0 1"), "8\r\n4096\r\n808464432\r\n") << "offset and word of the first non-blank";
  EXPECT_EQ(cmd("M 4096 1073742336 256"), "10\r\n0\r\n");
  ASSERT_EQ(cmd("P 1 1"), "0\r\n");
  ASSERT_EQ(cmd("E 1 1"), "0\r\n");
  EXPECT_EQ(cmd("I 1 1"), "0\r\n");
  EXPECT_TRUE(b.flashChanged());
}

TEST_F(Synced, FirstSixtyFourBytesReadTheBootBlock) {
  std::vector<uint8_t> image(64, 0x11);
  b.loadFlash(image);
  writeRam(0x40000200, image);
  EXPECT_EQ(cmd("M 0 1073742336 64"), "10\r\n0\r\n");
  EXPECT_EQ(cmd("M 60 1073742396 4"), "10\r\n0\r\n");
  EXPECT_EQ(cmd("I 0 0"), "8\r\n0\r\n286331153\r\n") << "blank check sees the user's vectors";
}

TEST_F(Synced, EchoComesBackWhenAskedAndGoEndsTheSession) {
  EXPECT_EQ(cmd("A 1"), "0\r\n");
  EXPECT_EQ(cmd("U 23130"), "U 23130\r\n0\r\n");
  EXPECT_EQ(cmd("G 256 T"), "G 256 T\r\n0\r\n");
  EXPECT_TRUE(b.started());
  EXPECT_TRUE(b.startThumb());
  EXPECT_EQ(b.startAddress(), 256u);
  EXPECT_EQ(cmd("J"), "") << "the user's code owns the line";
}

}  // namespace
