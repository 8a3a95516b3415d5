// The two converters and the coding test.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "firmware/raw/rawplay.h"

namespace {

using namespace fw;

class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    readBuffer = bytes.data();
  }
  void setFirst(uint16_t s) {
    bytes[0] = static_cast<uint8_t>(s);
    bytes[1] = static_cast<uint8_t>(s >> 8);
  }
  std::array<uint8_t, 512> bytes{};
};

TEST_F(Convert, WritesSamplesInEvenSlotsZerosInOddAndNothingElse) {
  struct Case {
    Converter convert;
    uint16_t flip;
  } cases[] = {{Unsigned16Bit, 0x8000}, {Signed16Bit, 0}};
  for (const Case& c : cases) {
    std::vector<uint16_t> ring(512 + 8, 0xA5A5);
    uint16_t* const half = ring.data() + 4;
    EXPECT_EQ(c.convert(half), half + 512);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(ring[i], 0xA5A5);
      EXPECT_EQ(ring[516 + i], 0xA5A5);
    }
    for (int i = 0; i < 256; ++i) {
      const uint16_t s = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);   // little-endian
      ASSERT_EQ(half[2 * i], static_cast<uint16_t>(s ^ c.flip)) << i;
      ASSERT_EQ(half[2 * i + 1], 0) << i;
    }
  }
}

TEST_F(Convert, UnsignedMidLevelBecomesZero) {
  setFirst(0x8000);
  std::vector<uint16_t> half(512);
  Unsigned16Bit(half.data());
  EXPECT_EQ(half[0], 0x0000);
  setFirst(0x7FF0);
  Unsigned16Bit(half.data());
  EXPECT_EQ(half[0], 0xFFF0);
}

TEST_F(Convert, CodingTestTakesSamplesNearMidLevelAsUnsigned) {
  const struct {
    uint16_t first;
    bool isUnsigned;
  } edges[] = {{0x6000, false}, {0x6001, true}, {0x8000, true}, {0x7FF0, true},
               {0x9FFF, true},  {0xA000, false}, {0x0000, false}, {0xFFFF, false}};
  for (const auto& e : edges) {
    setFirst(e.first);
    selectPostProcessor();
    EXPECT_EQ(PostProcessor == Unsigned16Bit, e.isUnsigned) << std::hex << e.first;
  }
}

TEST_F(Convert, CodingTestOverEveryFirstSample) {
  uint32_t unsignedCount = 0;
  for (uint32_t s = 0; s <= 0xFFFF; ++s) {
    setFirst(static_cast<uint16_t>(s));
    PostProcessor = nullptr;
    selectPostProcessor();
    const bool expectUnsigned = s >= 0x6001 && s <= 0x9FFF;
    ASSERT_EQ(PostProcessor, expectUnsigned ? Unsigned16Bit : Signed16Bit) << std::hex << s;
    unsignedCount += expectUnsigned;
  }
  EXPECT_EQ(unsignedCount, 0x3FFFu);
}

}  // namespace
