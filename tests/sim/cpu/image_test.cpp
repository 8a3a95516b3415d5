// Intel HEX parsing: records, address forms and the errors a bad file gives.
#include <gtest/gtest.h>

#include "sim/cpu/image.h"

namespace sim::cpu {
namespace {

TEST(CpuImage, HexRecordsAndExtendedAddresses) {
  std::vector<Segment> out;
  std::string error;
  const char* good =
      ":0400000001020304F2\n"
      ":0400040005060708DE\n"      // contiguous: joins the first segment
      ":020000041000EA\n"         // linear address 0x10000000
      ":02001000AABB89\n"
      ":00000001FF\n";
  ASSERT_TRUE(parseIntelHex(good, out, error)) << error;
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].addr, 0u);
  EXPECT_EQ(out[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(out[1].addr, 0x10000010u);
  EXPECT_EQ(out[1].bytes, (std::vector<uint8_t>{0xAA, 0xBB}));
}

TEST(CpuImage, BadHexIsRejectedWithTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {":0400000001020304F3\n:00000001FF\n", "line 1: checksum mismatch"},
      {"0400000001020304F2\n", "line 1: not a HEX record"},
      {":0400000001020304F2\n", "no end-of-file record"},
      {":00000001FF\n", ""},
      {":0500000001020304F1\n:00000001FF\n", "line 1: length mismatch"},
      {":0400000001020G04F2\n", "line 1: bad hex digit"},
      {":00000007F9\n", "line 1: unknown record type"},
  };
  for (const auto& k : cases) {
    std::vector<Segment> out;
    std::string error;
    bool ok = parseIntelHex(k.text, out, error);
    EXPECT_EQ(ok, std::string(k.error).empty()) << k.text;
    if (!ok) {
      EXPECT_EQ(error, k.error) << k.text;
    }
  }
}

TEST(CpuImage, FlattenClipsToTheWindow) {
  std::vector<Segment> segs = {{0x0FFE, {1, 2, 3, 4}}, {0x2000, {9}}};
  std::vector<uint8_t> image;
  flatten(segs, 0x1000, 0x10, image, 0xEE);
  ASSERT_EQ(image.size(), 0x10u);
  EXPECT_EQ(image[0], 3);
  EXPECT_EQ(image[1], 4);
  EXPECT_EQ(image[2], 0xEE);
}

}  // namespace
}  // namespace sim::cpu
