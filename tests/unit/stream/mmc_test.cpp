// The block layer on a stand-in SSP and card: background reads, their ends,
// back-to-back starts and the failure reports.
#include <gtest/gtest.h>

#include <vector>

#include "firmware/chip/lpc2103.h"
#include "firmware/stream/mmc.h"
#include "tests/unit/stream/fakessp.h"

namespace {

constexpr uint8_t UNTOUCHED = 0xEE;

void begin(const fakessp::Card& card) {
  fakessp::reset(card);
  fw::chip::setVector(fw::chip::VICVectAddr5, fw::SD_ReadBlock_ISR);
  fw::pSDReadPtr = nullptr;
  fw::iSD_ReadBytes = 0;
  fw::iSD_FeedBytes = 0;
}

// Polls as the RAW player does; returns every count seen until disarmed.
std::vector<int32_t> waitBlock() {
  std::vector<int32_t> seen;
  for (int i = 0; i < 1000000 && fakessp::imsc() != 0; ++i) {
    int32_t left = fw::SD_BytesLeftToRead();
    if (seen.empty() || seen.back() != left) seen.push_back(left);
    fw::chip::relax();
  }
  return seen;
}

TEST(BackgroundBlock, StoresTheCountAndNothingPastIt) {
  for (uint16_t count : {uint16_t{512}, uint16_t{100}, uint16_t{511}, uint16_t{1}}) {
    begin({});
    std::vector<uint8_t> buffer(600, UNTOUCHED);
    ASSERT_EQ(fw::SD_BeginReadBlock(7, buffer.data(), count), 0) << count;
    ASSERT_EQ(fakessp::commands().back().index, 17);
    EXPECT_EQ(fakessp::commands().back().argument, 7u * 512);
    std::vector<int32_t> left = waitBlock();
    ASSERT_EQ(fakessp::imsc(), 0) << "the block never ended";
    EXPECT_EQ(fakessp::blockBytesClocked(), 514u) << "disarmed before the CRC was clocked";
    EXPECT_EQ(fw::SD_BytesLeftToRead(), 0);
    EXPECT_EQ(fw::iSD_FeedBytes, 0);
    for (size_t i = 1; i < left.size(); ++i) {
      EXPECT_TRUE(left[i - 1] - left[i] == 1 || left[i - 1] - left[i] == 2) << count;
    }
    for (unsigned i = 0; i < count; ++i) ASSERT_EQ(buffer[i], fakessp::dataByte(7, i)) << i;
    for (unsigned i = count; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], UNTOUCHED) << count << " " << i;
  }
}

TEST(BackgroundBlock, SecondStartWaitsForTheFirstBlock) {
  begin({});
  std::vector<uint8_t> a(512), b(512);
  ASSERT_EQ(fw::SD_BeginReadBlock(3, a.data(), 512), 0);
  ASSERT_EQ(fw::SD_BeginReadBlock(4, b.data(), 512), 0);
  uint64_t firstEnd = fakessp::blockEndAt();
  waitBlock();
  ASSERT_EQ(fakessp::commands().size(), 2u);
  EXPECT_GT(fakessp::commands()[1].at, firstEnd);
  EXPECT_EQ(a[511], fakessp::dataByte(3, 511));
  EXPECT_EQ(b[0], fakessp::dataByte(4, 0));
  EXPECT_EQ(b[511], fakessp::dataByte(4, 511));
}

TEST(BlockFailures, ReportedAndLeftIdle) {
  struct {
    const char* what;
    fakessp::Card card;
    const char* console;
  } const cases[] = {
      {"no token", {0x00, false, 0},
       "cardresp: 0 fb_timeout: FFFF Unknown error 0xff (see SanDisk docs p5-13).\n"},
      {"illegal command", {0x04, false, 0},
       "cardresp: 4 fb_timeout: FFFF Unknown error 0xff (see SanDisk docs p5-13).\n"},
  };
  for (const auto& c : cases) {
    begin(c.card);
    fw::iSD_ReadBytes = 0;
    uint8_t buffer[512];
    EXPECT_EQ(fw::SD_BeginReadBlock(9, buffer, 512), -1) << c.what;
    EXPECT_EQ(fakessp::console(), c.console) << c.what;
    EXPECT_EQ(fakessp::imsc(), 0) << c.what;
    EXPECT_EQ(fw::SD_BytesLeftToRead(), 0) << c.what;
    EXPECT_EQ(fw::pSDReadPtr, nullptr) << c.what;
    fakessp::console().clear();
    EXPECT_EQ(fw::SD_ReadBlock(9, buffer, 512), -1) << c.what;
    EXPECT_EQ(fakessp::console(), "Unknown error 0xff (see SanDisk docs p5-13).\n") << c.what;
  }
}

TEST(PolledBlock, StoresTheCountAndReadsTheRest) {
  begin({});
  std::vector<uint8_t> buffer(600, UNTOUCHED);
  ASSERT_EQ(fw::SD_ReadBlock(2, buffer.data(), 100), 0);
  EXPECT_EQ(fakessp::blockBytesClocked(), 514u);
  for (unsigned i = 0; i < 100; ++i) ASSERT_EQ(buffer[i], fakessp::dataByte(2, i));
  EXPECT_EQ(buffer[100], UNTOUCHED);
}

}  // namespace
