// The boot loader's UU lines: the length character, the '`' for zero, and
// what a malformed line is.
#include <gtest/gtest.h>

#include <numeric>

#include "sim/isp/uuencode.h"

namespace {

using sim::isp::uuDecodeLine;
using sim::isp::uuEncodeLine;

TEST(UuEncode, KnownLines) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* line;
  } cases[] = {
      {{}, "`"},
      {{'C', 'a', 't'}, "#0V%T"},
      {{0, 0, 0}, "#````"},
      {{0xFF}, "!_P``"},
      {{1, 2, 3, 4}, "$`0(#!```"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(uuEncodeLine(c.bytes), c.line);
    std::vector<uint8_t> back;
    ASSERT_TRUE(uuDecodeLine(c.line, back)) << c.line;
    EXPECT_EQ(back, c.bytes) << c.line;
  }
}

TEST(UuEncode, FullLinesRoundTrip) {
  std::vector<uint8_t> bytes(45);
  std::iota(bytes.begin(), bytes.end(), uint8_t{200});
  std::string line = uuEncodeLine(bytes);
  EXPECT_EQ(line.size(), 61u);
  EXPECT_EQ(line[0], 'M');
  std::vector<uint8_t> back;
  ASSERT_TRUE(uuDecodeLine(line, back));
  EXPECT_EQ(back, bytes);
  // A space reads as zero, as older encoders write it.
  back.clear();
  ASSERT_TRUE(uuDecodeLine("#    ", back));
  EXPECT_EQ(back, (std::vector<uint8_t>{0, 0, 0}));
}

TEST(UuEncode, MalformedLines) {
  for (const char* line : {"", "#0V", "N", "#0V%\x7f", "$`0(#"}) {
    std::vector<uint8_t> out;
    EXPECT_FALSE(uuDecodeLine(line, out)) << '"' << line << '"';
  }
}

}  // namespace
