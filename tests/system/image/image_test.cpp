// The target image: it fits, its link symbols lie where the memory map puts
// them, the vector words sum to 0 in all three output files, and the linker
// script refuses images that overflow flash or static RAM.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/system/image/elf.h"
#include "tests/system/image/ihex.h"

namespace {

namespace fs = std::filesystem;
using image::word;

constexpr uint32_t kArmNop = 0xE1A00000;  // mov r0, r0

std::string armDir() {
  const char* env = std::getenv("PLAYER_ARM_DIR");
  return env ? env : PLAYER_ARM_DIR;
}
std::string source(const std::string& rel) { return std::string(PLAYER_SOURCE_DIR) + "/" + rel; }

struct Outcome {
  int status;
  std::string output;
};

// Runs a shell command; its exit status and everything it printed.
Outcome run(const std::string& command) {
  Outcome r{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) r.output.append(buf, n);
  const int raw = pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// 1612 as "1,612", the way the size report prints counts.
std::string grouped(uint32_t n) {
  std::string s = std::to_string(n);
  for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3) s.insert(static_cast<size_t>(at), ",");
  return s;
}

uint32_t vectorSum(const uint32_t (&v)[8]) {
  uint32_t sum = 0;
  for (uint32_t w : v) sum += w;
  return sum;
}

class Image : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = armDir() + "/player.elf";
    if (!fs::exists(path_)) FAIL() << path_ << " is missing: build the arm preset first (make arm)";
    auto elf = image::parseElf(image::readFile(path_));
    ASSERT_TRUE(elf) << path_;
    elf_ = *elf;
  }
  std::string path_;
  image::Elf elf_;
};

TEST_F(Image, VectorWordsSumToZeroInElfBinAndHex) {
  auto at = image::fileOffset(elf_, 0);
  ASSERT_TRUE(at);
  uint32_t fromElf[8], fromBin[8], fromHex[8];
  const auto bin = image::readFile(armDir() + "/player.bin");
  ASSERT_GE(bin.size(), 32u);
  std::ifstream hexFile(armDir() + "/player.hex");
  const std::string hexText((std::istreambuf_iterator<char>(hexFile)), {});
  auto hex = image::parseIntelHex(hexText);
  ASSERT_TRUE(hex) << "player.hex is not well-formed Intel HEX";
  for (unsigned i = 0; i < 8; ++i) {
    fromElf[i] = word(elf_.bytes, *at + 4 * i);
    fromBin[i] = word(bin, 4 * i);
    fromHex[i] = 0;
    for (unsigned b = 0; b < 4; ++b) {
      ASSERT_TRUE(hex->count(4 * i + b)) << "HEX lacks vector byte " << 4 * i + b;
      fromHex[i] |= static_cast<uint32_t>(hex->at(4 * i + b)) << (8 * b);
    }
    EXPECT_EQ(fromBin[i], fromElf[i]) << "word " << i;
    EXPECT_EQ(fromHex[i], fromElf[i]) << "word " << i;
  }
  EXPECT_EQ(vectorSum(fromElf), 0u);
  EXPECT_EQ(vectorSum(fromBin), 0u);
  EXPECT_EQ(vectorSum(fromHex), 0u);
  EXPECT_NE(fromElf[5], kArmNop) << "checksum word not filled in";
  // The IRQ vector reads the VIC's vector address register.
  EXPECT_EQ(fromElf[6], 0xE51FFFF0u);
  // The BIN and HEX hold the same flash image byte for byte.
  for (size_t i = 0; i < bin.size(); ++i) {
    ASSERT_TRUE(hex->count(static_cast<uint32_t>(i)) && hex->at(static_cast<uint32_t>(i)) == bin[i])
        << "byte " << i;
  }
}

TEST_F(Image, FitsAndReportsItsSize) {
  const Outcome r = run("python3 " + source("scripts/size-report") + " " + path_);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(" of 32,768 bytes"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" of 2,560 bytes"), std::string::npos) << r.output;
  const uint32_t dataSize = elf_.sections.count(".data") ? elf_.sections[".data"].size : 0;
  const uint32_t bssSize = elf_.sections.count(".bss") ? elf_.sections[".bss"].size : 0;
  EXPECT_LE(elf_.symbols.at("_etext") + dataSize, 32768u);
  EXPECT_LE(elf_.symbols.at("__bss_end__"), 0x40000A00u);
  EXPECT_EQ(elf_.symbols.at("__bss_end__") - 0x40000000u, dataSize + bssSize);
  const std::string ram = grouped(dataSize + bssSize);
  EXPECT_NE(r.output.find("static RAM used: " + ram), std::string::npos) << r.output;
}

TEST_F(Image, LinkSymbolsFollowTheMemoryMap) {
  const auto& s = elf_.symbols;
  EXPECT_EQ(s.at("_data"), 0x40000000u);
  EXPECT_EQ(s.at("_edata"), s.at("_data") + elf_.sections[".data"].size);
  EXPECT_EQ(s.at("__bss_start"), s.at("_edata"));
  EXPECT_EQ(s.at("_stack"), 0x40000C00u);
  EXPECT_EQ(s.at("_end"), 0x40000C00u);
  EXPECT_EQ(s.at("end"), 0x40000C00u);
  EXPECT_LE(s.at("__ctors_start__"), s.at("__ctors_end__"));
  EXPECT_EQ(s.at("_etext") % 4, 0u);
  EXPECT_EQ(s.at("_start"), s.at("_mainCRTStartup"));
  EXPECT_EQ(s.at("_start"), s.at("start"));
  EXPECT_EQ(s.at("firmwareEntry") & 1u, 1u) << "main runs in Thumb state";
}

// The checksum script on a copy of the image whose checksum word is still
// the linked no-operation instruction.
TEST_F(Image, ChecksumScriptFillsOnlyWordFiveAndIsRepeatable) {
  const std::string copy = std::string(PLAYER_TEST_TMP) + "/unpatched.elf";
  auto bytes = elf_.bytes;
  const uint32_t at = *image::fileOffset(elf_, 0);
  for (unsigned b = 0; b < 4; ++b) bytes[at + 20 + b] = static_cast<uint8_t>(kArmNop >> (8 * b));
  std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  const std::string script = "python3 " + source("scripts/vector-checksum") + " ";
  for (int pass = 0; pass < 2; ++pass) {
    const Outcome r = run(script + copy);
    ASSERT_EQ(r.status, 0) << r.output;
    const auto patched = image::readFile(copy);
    ASSERT_EQ(patched.size(), bytes.size());
    uint32_t v[8];
    for (unsigned i = 0; i < 8; ++i) v[i] = word(patched, at + 4 * i);
    EXPECT_EQ(vectorSum(v), 0u);
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i < at + 20 || i >= at + 24) {
        ASSERT_EQ(patched[i], bytes[i]) << "byte " << i;
      }
    }
    EXPECT_EQ(patched, elf_.bytes) << "same result as the build's post-link step";
  }
  EXPECT_NE(run(script + source("README.md")).status, 0) << "a file that is no ELF is refused";
}

// Links a minimal object with the real linker script: vectors of `flash`
// bytes, and `data`/`bss` bytes of static data.
Outcome linkWith(const std::string& name, unsigned flash, unsigned data, unsigned bss) {
  const std::string dir = std::string(PLAYER_TEST_TMP) + "/link-" + name;
  fs::create_directories(dir);
  std::ofstream(dir + "/t.S") << ".section .vectors,\"ax\"\n.global _vectors, _start\n"
                              << "_vectors:\n_start:\n.space " << flash << "\n"
                              << ".data\n.space " << data << "\n"
                              << ".bss\n.space " << bss << "\n";
  return run("arm-none-eabi-gcc -mcpu=arm7tdmi-s -nostartfiles -nostdlib -T " +
             source("firmware/startup/lpc2103.ld") + " -o " + dir + "/t.elf " + dir + "/t.S");
}

TEST(LinkerScript, RefusesImagesOverTheirBudget) {
  struct Case {
    const char* name;
    unsigned flash, data, bss;
    const char* refusal;  // null: links
  };
  const Case cases[] = {
      {"small", 64, 16, 16, nullptr},
      {"flash-full", 32768, 0, 0, nullptr},
      {"flash-plus-data-full", 32768 - 256, 256, 0, nullptr},
      {"flash-over", 32772, 0, 0, "overflows the 32 KB flash"},
      {"data-values-over-flash", 32768 - 256, 260, 0, "overflows the 32 KB flash"},
      {"static-ram-full", 64, 560, 2000, nullptr},
      {"bss-over", 64, 0, 2564, "static data runs into the stacks"},
      {"data-over", 64, 2000, 564, "static data runs into the stacks"},
  };
  for (const Case& c : cases) {
    const Outcome r = linkWith(c.name, c.flash, c.data, c.bss);
    if (c.refusal == nullptr) {
      EXPECT_EQ(r.status, 0) << c.name << ":\n" << r.output;
    } else {
      EXPECT_NE(r.status, 0) << c.name;
      EXPECT_NE(r.output.find(c.refusal), std::string::npos) << c.name << ":\n" << r.output;
    }
  }
}

}  // namespace
