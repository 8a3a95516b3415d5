// efs_init on the host port against the board's SD card model: the console
// lines of the bring-up with the card's own CSD and size, SDSC and SDHC
// addressing, version-1 and CMD1-only cards, the two -1 failures, and the
// SSP as the block layer expects to find it after mounting.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "firmware/app/system.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/console/debug.h"
#include "firmware/console/uart.h"
#include "firmware/storage/disk.h"
#include "firmware/storage/efs.h"
#include "sim/port/port.h"
#include "tests/unit/storage/image.h"

namespace {

namespace chip = fw::chip;
using testimage::Bytes;
using testimage::Image;
using testimage::Layout;

constexpr sim::Cycle kUartDrain = 20 * 5920;  // the FIFO's 16 bytes at 115,200 bit/s
constexpr unsigned kAcmd41 = 141;             // the model's index of an application command

// A board with the card (when `image` is given) and the console connected,
// as main has it when it calls efs_init.
void boot(const Image* image, const sim::SdCard::Options& card = {},
          const sim::CardFault* fault = nullptr) {
  sim::System::Options o;
  o.keepAudio = false;
  sim::port::reset(o);
  if (image) {
    std::string error;
    ASSERT_TRUE(sim::port::system().insertCard(image->path(), card, error)) << error;
    if (fault) sim::port::system().addCardFault(*fault);
  }
  fw::systemInit();
  fw::gpioInit();
  fw::uart0Init(37, 3, 0x81);
  fw::lpc2000_debug_devopen(fw::uart0Putch);
}

std::string console() {
  sim::port::advance(kUartDrain);
  std::string s;
  for (const auto& b : sim::port::system().consoleOut()) s.push_back(static_cast<char>(b.byte));
  return s;
}

std::string repeat(const std::string& line, uint64_t n) {
  std::string s;
  for (uint64_t i = 0; i < n; ++i) s += line;
  return s;
}

// The bring-up transcript for the inserted card, from the model's own CSD,
// one "initialising" line per ACMD41 (or CMD1) answered idle.
std::string expectedBringUp(const sim::SdCard& card, const char* sizeLine, unsigned opCond) {
  std::string csd = "CSD:";
  for (uint8_t b : card.csd()) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", b);
    csd += hex;
  }
  return "spiInit for SSP/SPI1\r\n" +
         repeat("Card is initialising.\r\n", card.commandCount(opCond) - 1) + csd + "\r\n" +
         sizeLine + "\r\nInit done...\r\n";
}

// The SSP and its pins as the block layer takes them over: 8-bit mode-0
// master at PCLK/4, interrupts masked, SCK1/MISO1/MOSI1/SSEL1 selected.
void expectSspHandedOver() {
  const uint32_t cr0 = chip::read(chip::SSPCR0);
  EXPECT_EQ(cr0 & 0xFFu, 0x07u) << "8-bit SPI frames, CPOL 0, CPHA 0";
  EXPECT_EQ(chip::read(chip::SSPCPSR) * ((cr0 >> 8) + 1), 4u) << "PCLK/4";
  EXPECT_EQ(chip::read(chip::SSPCR1), 0x02u) << "enabled, master";
  EXPECT_EQ(chip::read(chip::SSPIMSC), 0u);
  const uint32_t sel0 = chip::read(chip::PINSEL0), sel1 = chip::read(chip::PINSEL1);
  EXPECT_EQ((sel0 >> 28) & 3u, 2u) << "P0.14 SCK1";
  EXPECT_EQ((sel1 >> 6) & 0x3Fu, 0x15u) << "P0.19 MISO1, P0.20 MOSI1, P0.21 SSEL1";
}

// A file of the volume read back through the kit: the proof that reads
// reach the right blocks under the card's addressing.
void expectFileReads(const Bytes& content) {
  ASSERT_EQ(fw::file_fopen(&fw::fp, &fw::efs.volume, "DATA.BIN", 'r'), 0);
  Bytes got(content.size() + 16);
  EXPECT_EQ(fw::file_read(&fw::fp, static_cast<uint32_t>(got.size()), got.data()), content.size());
  got.resize(content.size());
  EXPECT_TRUE(got == content);
  fw::file_fclose(&fw::fp);
}

struct MountCase {
  const char* name;
  Layout layout;
  sim::CardType type;
  bool version2;
  const char* sizeLine;
};

void PrintTo(const MountCase& c, std::ostream* os) { *os << c.name; }

class SdInit : public ::testing::TestWithParam<MountCase> {};

TEST_P(SdInit, MountsWithTheExactBringUpLines) {
  const MountCase& c = GetParam();
  Image image(std::string("sdinit-") + c.name, c.layout);
  const Bytes content = testimage::pattern(5, 5000);
  image.put("DATA.BIN", content);
  sim::SdCard::Options card;
  card.type = c.type;
  card.version2 = c.version2;
  boot(&image, card);
  ASSERT_EQ(fw::efs_init(&fw::efs, nullptr), 0) << console();
  const sim::SdCard& model = *sim::port::system().card();
  EXPECT_EQ(console(), expectedBringUp(model, c.sizeLine, kAcmd41));
  EXPECT_EQ(model.commandCount(8), 1u) << "SEND_IF_COND asked once, answered or not";
  EXPECT_EQ(model.commandCount(16), 1u) << "SET_BLOCKLEN";
  // HCS only for a card that answered CMD8; an SDHC card never leaves idle without it.
  for (const auto& cmd : model.firstCommands()) {
    if (cmd.index == kAcmd41) {
      EXPECT_EQ(cmd.arg, c.version2 ? 0x40000000u : 0u);
    }
  }
  expectSspHandedOver();
  expectFileReads(content);
  // Block numbers on the wire for SDHC, byte addresses for SDSC.
  const auto last = model.lastCommands().back();
  ASSERT_EQ(last.index, 17u);
  const uint32_t start = image.volumeStart();
  if (c.type == sim::CardType::Sdhc) {
    EXPECT_GE(last.arg, start);
    EXPECT_LT(last.arg, model.capacityBytes() / 512);
  } else {
    EXPECT_EQ(last.arg % 512, 0u);
    EXPECT_GE(last.arg / 512, start);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cards, SdInit,
    ::testing::Values(
        MountCase{"Sdsc", {16, 16, 2, 0}, sim::CardType::Sdsc, true,
                  "Drive Size is 16777216 Bytes (32768 Sectors)"},
        MountCase{"SdscVersion1", {12, 4, 4, 0x01}, sim::CardType::Sdsc, false,
                  "Drive Size is 4194304 Bytes (8192 Sectors)"},
        // The largest standard-capacity card: 2 GiB, READ_BL_LEN 1024 in the CSD.
        MountCase{"Sdsc2G", {32, 2048, 8, 0x0B}, sim::CardType::Sdsc, true,
                  "Drive Size is 2147483648 Bytes (4194304 Sectors)"},
        MountCase{"Sdhc4G", {32, 4096, 8, 0x0B}, sim::CardType::Sdhc, true,
                  "Drive Size is 4294967295 Bytes (8388608 Sectors)"},
        MountCase{"Sdhc8G", {32, 8192, 8, 0}, sim::CardType::Sdhc, true,
                  "Drive Size is 4294967295 Bytes (16777216 Sectors)"},
        // Just under 4 GiB still fits the byte count.
        MountCase{"SdhcUnder4G", {32, 4095, 8, 0x0B}, sim::CardType::Sdhc, true,
                  "Drive Size is 4293918720 Bytes (8386560 Sectors)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A card that calls ACMD41 illegal is polled with CMD1 and mounts.
TEST(SdInitCard, CardRejectingAcmd41IsBroughtUpWithCmd1) {
  Image image("sdinit-mmc", {16, 16, 2, 0});
  const Bytes content = testimage::pattern(6, 1500);
  image.put("DATA.BIN", content);
  sim::CardFault refuse;
  refuse.kind = sim::CardFault::Kind::R1Error;
  refuse.command = kAcmd41;
  refuse.value = 0x05;  // illegal command, still idle
  boot(&image, {}, &refuse);
  ASSERT_EQ(fw::efs_init(&fw::efs, nullptr), 0) << console();
  const sim::SdCard& model = *sim::port::system().card();
  EXPECT_EQ(model.commandCount(kAcmd41), 1u) << "asked once, then CMD1";
  EXPECT_GE(model.commandCount(1), 1u);
  EXPECT_EQ(console(), expectedBringUp(model, "Drive Size is 16777216 Bytes (32768 Sectors)", 1));
  expectFileReads(content);
}

TEST(SdInitCard, CardThatNeverGetsReadyGivesMinusOne) {
  Image image("sdinit-busy", {16, 16, 2, 0});
  sim::SdCard::Options busy;
  busy.busyPolls = UINT_MAX;
  boot(&image, busy);
  EXPECT_EQ(fw::efs_init(&fw::efs, nullptr), -1);
  const uint64_t polls = sim::port::system().card()->commandCount(kAcmd41);
  EXPECT_GE(polls, 2u);
  EXPECT_EQ(console(), "spiInit for SSP/SPI1\r\n" + repeat("Card is initialising.\r\n", polls) +
                           "Card didn't return the ready state, breaking up...\r\n");
  EXPECT_EQ(sim::port::system().card()->commandCount(9), 0u) << "nothing after the ready loop";
}

TEST(SdInitCard, EmptySlotGivesMinusOne) {
  boot(nullptr);
  EXPECT_EQ(fw::efs_init(&fw::efs, nullptr), -1);
  EXPECT_EQ(console(), "spiInit for SSP/SPI1\r\nCard failed to init, breaking up...\r\n");
}

}  // namespace

// Part of a block as file reads take it, through the SSP receive loop on the
// card model: the bytes asked for land at the buffer's start and nothing
// past them; a range outside the block is refused before the card is asked.
TEST(SdInitCard, PartOfABlockLandsExactly) {
  Image image("sdinit-part", {16, 16, 2, 0});
  const Bytes content = testimage::pattern(7, 1024);
  image.put("DATA.BIN", content);
  boot(&image);
  ASSERT_EQ(fw::efs_init(&fw::efs, nullptr), 0) << console();
  ASSERT_EQ(fw::file_fopen(&fw::fp, &fw::efs.volume, "DATA.BIN", 'r'), 0);
  const uint32_t sector = fw::file_getAddress(&fw::fp, 0);
  ASSERT_NE(sector, 0u);
  const struct {
    uint32_t from, count;
    int result;
  } cases[] = {{0, 512, 0},  {60, 452, 0}, {0, 60, 0},   {511, 1, 0},
               {200, 0, 0},  {512, 1, -1}, {500, 13, -1}, {1, 512, -1}};
  const sim::SdCard& model = *sim::port::system().card();
  for (const auto& c : cases) {
    Bytes buf(c.count + 1, 0xEE);
    const uint64_t before = model.commandCount(17);
    EXPECT_EQ(fw::diskReadPart(sector, c.from, c.count, buf.data()), c.result) << c.from;
    EXPECT_EQ(model.commandCount(17) - before, c.result == 0 ? 1u : 0u) << c.from;
    EXPECT_EQ(buf[c.count], 0xEE) << "wrote past the part at " << c.from;
    if (c.result == 0) {
      EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + c.count, content.begin() + c.from))
          << c.from;
    }
  }
  // The next whole block still starts on its own first byte.
  Bytes next(512);
  EXPECT_EQ(fw::diskRead(sector + 1, next.data()), 0);
  EXPECT_TRUE(std::equal(next.begin(), next.end(), content.begin() + 512));
  fw::file_fclose(&fw::fp);
}

// A failed polled read leaves the card in its transfer state, ready for the
// next command: after a wrong token the block and its CRC are clocked out.
// A read that got no R1 is sent once more, and only a card that answers
// neither try counts as lost; one that answered, however badly, is not asked
// again.
TEST(SdInitCard, FailedReadLeavesTheCardInStepAndOnlyTwoUnansweredTriesLoseIt) {
  Image image("sdinit-faults", {16, 16, 2, 0});
  const Bytes content = testimage::pattern(8, 512);
  image.put("DATA.BIN", content);
  using Kind = sim::CardFault::Kind;
  const struct {
    const char* what;
    Kind kind;
    uint32_t times;
    int result;
    uint64_t reads;  // READ_SINGLE_BLOCK commands sent
    bool lost;
  } cases[] = {
      {"wrong token", Kind::WrongToken, 1, -1, 1, false},
      {"no token", Kind::NoToken, 1, -1, 1, false},
      {"R1 error", Kind::R1Error, 1, -1, 1, false},
      {"no R1 once", Kind::NoResponse, 1, 0, 2, false},
      {"no R1 twice", Kind::NoResponse, 2, -1, 2, true},
  };
  for (const auto& c : cases) {
    boot(&image);
    ASSERT_EQ(fw::efs_init(&fw::efs, nullptr), 0) << console();
    ASSERT_EQ(fw::file_fopen(&fw::fp, &fw::efs.volume, "DATA.BIN", 'r'), 0);
    const uint32_t sector = fw::file_getAddress(&fw::fp, 0);
    sim::CardFault fault;
    fault.kind = c.kind;
    fault.command = 17;
    fault.times = c.times;
    sim::port::system().addCardFault(fault);
    const sim::SdCard& model = *sim::port::system().card();
    const uint64_t before = model.commandCount(17);
    Bytes got(512);
    EXPECT_EQ(fw::diskRead(sector, got.data()), c.result) << c.what;
    EXPECT_EQ(model.commandCount(17) - before, c.reads) << c.what;
    EXPECT_EQ(fw::diskLost(), c.lost) << c.what;
    EXPECT_EQ(model.state(), sim::CardState::Transfer) << c.what << ": the card is still sending";
    if (c.result == 0) {
      EXPECT_TRUE(got == content) << c.what;
    }
    // The fault is used up: the next read is answered in step.
    EXPECT_EQ(fw::diskRead(sector, got.data()), 0) << c.what;
    EXPECT_TRUE(got == content) << c.what;
    EXPECT_FALSE(fw::diskLost()) << c.what;
    fw::file_fclose(&fw::fp);
  }
}
