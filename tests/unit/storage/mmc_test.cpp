// The block layer on the board's SD card model through the host port:
// background reads whose token is looked for by the polls of the count and
// whose data the SSP interrupt moves (with the sample interrupt running),
// their ends, back-to-back starts, polled reads, and the failure reports for
// a card that sends no token or answers R1 0x04.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "firmware/chip/lpc2103.h"
#include "firmware/storage/disk.h"
#include "firmware/storage/mmc.h"
#include "tests/unit/audio/rig.h"

namespace {

using namespace fw::chip;

constexpr uint8_t UNTOUCHED = 0xEE;
constexpr uint32_t SECTORS = 2048;   // a 1 MiB card
constexpr int32_t WIRE_BYTES = 514;  // data and CRC

uint8_t dataByte(uint32_t sector, unsigned i) {
  return static_cast<uint8_t>(sector * 31 + i * 7 + (i >> 8));
}

// A card image whose every sector holds its own pattern, removed at exit.
struct CardImage {
  std::string path = testing::TempDir() + "/storage_mmc_" + std::to_string(getpid()) + ".img";
  CardImage() {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> sector(512);
    for (uint32_t s = 0; s < SECTORS; ++s) {
      for (unsigned i = 0; i < 512; ++i) sector[i] = static_cast<char>(dataByte(s, i));
      out.write(sector.data(), 512);
    }
  }
  ~CardImage() { std::remove(path.c_str()); }
};

const std::string& imagePath() {
  static const CardImage image;
  return image.path;
}

class Block : public ::testing::Test {
 protected:
  // The player after mounting: card in transfer state, audio running.
  void mount(sim::CardType type = sim::CardType::Sdsc, const sim::CardFault* fault = nullptr) {
    rig::Boot how;
    how.card = imagePath();
    how.cardOptions.type = type;
    ASSERT_NO_FATAL_FAILURE(rig::boot(how));
    uint32_t sectors = 0;
    ASSERT_EQ(fw::diskInit(&sectors), fw::DISK_OK) << rig::console();
    if (fault) sim::port::system().addCardFault(*fault);
    consoleFrom = rig::console().size();
    fw::pSDReadPtr = nullptr;
    fw::iSD_ReadBytes = 0;
    fw::iSD_FeedBytes = 0;
  }
  sim::SdCard& card() { return *sim::port::system().card(); }
  std::string printed() { return rig::console().substr(consoleFrom); }
  // The arguments of the card's last `n` READ_SINGLE_BLOCK commands.
  std::vector<sim::SdCard::CommandRecord> reads() {
    std::vector<sim::SdCard::CommandRecord> out;
    for (const auto& c : card().lastCommands())
      if (c.index == 17) out.push_back(c);
    return out;
  }
  // Polls as the RAW player does; returns every count seen until the block
  // has come and the interrupt is disarmed.
  std::vector<int32_t> waitBlock() {
    std::vector<int32_t> seen;
    for (int i = 0; i < 1000000; ++i) {
      const int32_t left = fw::SD_BytesLeftToRead();
      if (seen.empty() || seen.back() != left) seen.push_back(left);
      if (left <= 0 && read(SSPIMSC) == 0) break;
      relax();
    }
    return seen;
  }
  size_t consoleFrom = 0;
};

TEST_F(Block, BackgroundReadStoresTheCountAndNothingPastIt) {
  for (uint16_t count : {uint16_t{512}, uint16_t{100}, uint16_t{511}, uint16_t{1}}) {
    ASSERT_NO_FATAL_FAILURE(mount());
    std::vector<uint8_t> buffer(600, UNTOUCHED);
    rig::Trace trace;
    // At the disarm, the card must have sent the CRC and be back in transfer.
    sim::CardState atDisarm = sim::CardState::Inactive;
    // The count as every access finds it: each handler run takes one or two bytes.
    std::vector<int32_t> left;
    size_t armed = 0;
    trace.hook = [&](const rig::Access& a) {
      if (a.write && a.addr == SSPIMSC.addr && a.value == 0) atDisarm = card().state();
      if (a.write && a.addr == SSPIMSC.addr && a.value != 0) armed = trace.log().size();
      const int32_t now = fw::iSD_ReadBytes;
      if (!left.empty() && left.back() != now) left.push_back(now);
    };
    ASSERT_EQ(fw::SD_BeginReadBlock(7, buffer.data(), count), 0) << count;
    EXPECT_EQ(read(SSPIMSC), 0u) << "armed only once the token has come";
    left.push_back(int32_t{fw::iSD_ReadBytes});
    ASSERT_EQ(reads().back().arg, 7u * 512) << "a standard-capacity card takes the byte address";
    waitBlock();
    trace.keep = false;
    ASSERT_GT(armed, 8u) << count;
    ASSERT_EQ(read(SSPIMSC), 0u) << count << ": the block never ended";
    EXPECT_EQ(atDisarm, sim::CardState::Transfer) << count << ": disarmed before the CRC was clocked";
    EXPECT_EQ(fw::SD_BytesLeftToRead(), 0);
    EXPECT_EQ(fw::iSD_FeedBytes, 0);
    EXPECT_EQ(left.front(), count) << "the count is armed before the first byte";
    for (size_t i = 1; i < left.size(); ++i)
      EXPECT_TRUE(left[i - 1] - left[i] == 1 || left[i - 1] - left[i] == 2) << count;
    // Every byte after the token is clocked once and read once: no more, no
    // less (from the eight the arming follows).
    size_t fed = 0, taken = 0;
    for (size_t i = armed - 9; i < trace.log().size(); ++i) {
      const rig::Access& a = trace.log()[i];
      if (a.addr != SSPDR.addr) continue;
      (a.write ? fed : taken)++;
    }
    EXPECT_EQ(fed, size_t{WIRE_BYTES}) << count;
    // Every byte of the block is read, the unrequested ones too, without a
    // receive overrun: past the count the handler drops as many as it feeds.
    EXPECT_EQ(taken, size_t{WIRE_BYTES}) << count;
    EXPECT_EQ(read(SSPRIS) & 1u, 0u) << count << ": receive overrun";
    for (unsigned i = 0; i < count; ++i) ASSERT_EQ(buffer[i], dataByte(7, i)) << i;
    for (unsigned i = count; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], UNTOUCHED) << count << " " << i;
    EXPECT_GT(sim::port::interruptsTaken(), 0u);
  }
}

TEST_F(Block, HighCapacityCardTakesTheSectorItself) {
  ASSERT_NO_FATAL_FAILURE(mount(sim::CardType::Sdhc));
  std::vector<uint8_t> buffer(512);
  ASSERT_EQ(fw::SD_BeginReadBlock(7, buffer.data(), 512), 0);
  EXPECT_EQ(reads().back().arg, 7u);
  waitBlock();
  EXPECT_EQ(buffer[511], dataByte(7, 511));
  ASSERT_EQ(fw::SD_ReadBlock(9, buffer.data(), 512), 0);
  EXPECT_EQ(reads().back().arg, 9u);
  EXPECT_EQ(buffer[0], dataByte(9, 0));
}

TEST_F(Block, SecondStartWaitsForTheFirstBlock) {
  ASSERT_NO_FATAL_FAILURE(mount());
  std::vector<uint8_t> a(512), b(512);
  rig::Trace trace;
  sim::Cycle firstDisarm = 0;
  trace.hook = [&](const rig::Access& x) {
    if (x.write && x.addr == SSPIMSC.addr && x.value == 0 && !firstDisarm) firstDisarm = x.at;
  };
  ASSERT_EQ(fw::SD_BeginReadBlock(3, a.data(), 512), 0);
  ASSERT_EQ(fw::SD_BeginReadBlock(4, b.data(), 512), 0);
  waitBlock();
  const auto r = reads();
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[r.size() - 2].arg, 3u * 512);
  EXPECT_EQ(r.back().arg, 4u * 512);
  ASSERT_GT(firstDisarm, 0u);
  EXPECT_GT(r.back().when, firstDisarm);
  for (unsigned i = 0; i < 512; ++i) {
    ASSERT_EQ(a[i], dataByte(3, i)) << i;
    ASSERT_EQ(b[i], dataByte(4, i)) << i;
  }
}

struct FailureCase {
  const char* what;
  sim::CardFault fault;
  const char* console;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

const FailureCase FAILURES[] = {
    {"no token", {.kind = sim::CardFault::Kind::NoToken, .command = 17},
     "cardresp: 0 fb_timeout: FFFF Unknown error 0xFF (see SanDisk docs p5-13).\r\n"},
    {"illegal command", {.kind = sim::CardFault::Kind::R1Error, .command = 17, .value = 0x04},
     "cardresp: 4 fb_timeout: FFFF Unknown error 0xFF (see SanDisk docs p5-13).\r\n"},
};

class BlockFailure : public Block, public ::testing::WithParamInterface<FailureCase> {};

// Each case waits out the token polls twice: one case per test, so that
// ctest runs them side by side. A refused command fails the start; a token
// that never comes fails the block, which the count then shows as -1.
TEST_P(BlockFailure, IsReportedAndLeavesTheLayerIdle) {
  const FailureCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(mount(sim::CardType::Sdsc, &c.fault));
  uint8_t buffer[512];
  const bool refused = c.fault.kind == sim::CardFault::Kind::R1Error;
  EXPECT_EQ(fw::SD_BeginReadBlock(9, buffer, 512), refused ? -1 : 0);
  if (!refused) waitBlock();
  EXPECT_EQ(printed(), c.console);
  EXPECT_EQ(read(SSPIMSC), 0u);
  EXPECT_EQ(fw::SD_BytesLeftToRead(), refused ? 0 : -1);
  EXPECT_EQ(fw::pSDReadPtr, refused ? nullptr : buffer);
  const size_t after = rig::console().size();
  EXPECT_EQ(fw::SD_ReadBlock(9, buffer, 512), -1);
  EXPECT_EQ(rig::console().substr(after), "Unknown error 0xFF (see SanDisk docs p5-13).\r\n");
  EXPECT_EQ(reads().back().r1, c.fault.kind == sim::CardFault::Kind::R1Error ? 0x04 : 0x00);
}

INSTANTIATE_TEST_SUITE_P(Faults, BlockFailure, ::testing::ValuesIn(FAILURES));

TEST_F(Block, PolledReadStoresTheCountAndClocksTheRest) {
  ASSERT_NO_FATAL_FAILURE(mount());
  std::vector<uint8_t> buffer(600, UNTOUCHED);
  ASSERT_EQ(fw::SD_ReadBlock(2, buffer.data(), 100), 0);
  EXPECT_EQ(card().state(), sim::CardState::Transfer) << "the CRC was clocked";
  for (unsigned i = 0; i < 100; ++i) ASSERT_EQ(buffer[i], dataByte(2, i));
  for (unsigned i = 100; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], UNTOUCHED) << i;
  ASSERT_EQ(fw::SD_ReadBlock(3, buffer.data(), 512), 0) << "the card takes the next command";
  EXPECT_EQ(buffer[511], dataByte(3, 511));
}

}  // namespace
