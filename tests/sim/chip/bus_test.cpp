#include <vector>

#include "tests/sim/chip/chip_fixture.h"

namespace sim::test {
namespace {

constexpr uint32_t MAMCR = 0xE01FC000, MAMTIM = 0xE01FC004, MEMMAP = 0xE01FC040;

// Cost of each fetch of a sequence, with a fresh chip in the given mode.
struct MamCase {
  const char* name;
  unsigned mode, timing;
  std::vector<std::pair<uint32_t, bool>> fetches;  // address, sequential
  std::vector<unsigned> costs;
};

class MamTest : public ChipTest, public ::testing::WithParamInterface<MamCase> {};

TEST_P(MamTest, FetchCosts) {
  const MamCase& c = GetParam();
  wr(MAMCR, 0);
  wr(MAMTIM, c.timing);
  wr(MAMCR, c.mode);
  std::vector<unsigned> costs;
  for (auto [addr, seq] : c.fetches) {
    uint64_t before = now;
    chip.fetch(addr, 4, seq, now);
    costs.push_back(static_cast<unsigned>(now - before));
  }
  EXPECT_EQ(costs, c.costs);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MamTest,
    ::testing::Values(
        // Off: every fetch is a flash read.
        MamCase{"off", 0, 3, {{0x100, false}, {0x104, true}, {0x108, true}}, {3, 3, 3}},
        // Full: one flash read per line, the next line prefetched meanwhile.
        MamCase{"full_sequential", 2, 3,
                {{0x100, false}, {0x104, true}, {0x108, true}, {0x10C, true}, {0x110, true}},
                {3, 1, 1, 1, 1}},
        // The prefetch of the next line is not ready when the line is left at once.
        MamCase{"full_prefetch_wait", 2, 4, {{0x10C, false}, {0x110, true}}, {4, 4}},
        // A branch within the latched line costs one clock in mode 2 ...
        MamCase{"full_branch_in_line", 2, 3, {{0x100, false}, {0x108, false}}, {3, 1}},
        // ... and a flash read in mode 1, which serves only sequential fetches.
        MamCase{"partial_branch_in_line", 1, 3, {{0x100, false}, {0x104, true}, {0x108, false}},
                {3, 1, 3}},
        // A branch elsewhere is a flash read in any mode.
        MamCase{"full_branch_away", 2, 3, {{0x100, false}, {0x400, false}, {0x404, true}}, {3, 3, 1}},
        // A loop over two lines: the line a branch fetched stays in the branch
        // trail buffer while the prefetch buffer moves on, so the branch back
        // to it is served at once.
        MamCase{"full_loop_in_trail", 2, 3,
                {{0x100, false}, {0x104, true}, {0x108, true}, {0x10C, true}, {0x110, true},
                 {0x114, true}, {0x100, false}, {0x104, true}, {0x110, true}},
                {3, 1, 1, 1, 1, 1, 1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChipTest, MamDataLatchHitsOnlyInFullMode) {
  wr(MAMTIM, 3);
  for (unsigned mode : {1u, 2u}) {
    wr(MAMCR, 0);
    wr(MAMCR, mode);
    uint64_t t0 = now;
    chip.read(0x200, 4, false, now);
    chip.read(0x204, 4, true, now);
    EXPECT_EQ(now - t0, mode == 2 ? 4u : 6u) << "mode " << mode;
  }
}

TEST_F(ChipTest, RamIsZeroWaitAndFlashIgnoresStores) {
  uint64_t t0 = now;
  chip.write(0x40000010, 4, 0xDEADBEEF, false, now);
  EXPECT_EQ(chip.read(0x40000010, 4, false, now), 0xDEADBEEFu);
  EXPECT_EQ(chip.read(0x40000012, 2, false, now), 0xDEADu);
  EXPECT_EQ(chip.read(0x40000013, 1, false, now), 0xDEu);
  EXPECT_EQ(now - t0, 4u);
  chip.write(0x100, 4, 0, false, now);
  EXPECT_EQ(chip.read(0x100, 4, false, now), 0xFFFFFFFFu);  // erased flash
  EXPECT_FALSE(chip.fault);
}

TEST_F(ChipTest, UndecodedAccessIsReportedWithPc) {
  struct Probe {
    static uint32_t pc(void*) { return 0x1234; }
  };
  chip.setPcProbe(&Probe::pc, nullptr);
  for (uint32_t addr : {0x00008000u, 0x40002000u, 0xE0100000u, 0xE000C040u, 0x80000000u}) {
    chip.fault = false;
    chip.read(addr, 4, false, now);
    EXPECT_TRUE(chip.fault) << std::hex << addr;
    EXPECT_EQ(chip.lastUnmapped().addr, addr);
    EXPECT_EQ(chip.lastUnmapped().pc, 0x1234u);
  }
  chip.fault = false;
  wr(0xE0200000, 1);
  EXPECT_TRUE(chip.fault);
  EXPECT_TRUE(chip.lastUnmapped().write);
  EXPECT_EQ(chip.unmappedCount(), 6u);
}

TEST_F(ChipTest, VectorChecksumRule) {
  std::vector<uint8_t> image(64, 0);
  uint32_t words[8] = {0xEA000006, 0xE59FF018, 0xE59FF018, 0xE59FF018,
                       0xE59FF018, 0, 0xE51FFFF0, 0xE59FF018};
  uint32_t sum = 0;
  for (uint32_t w : words) sum += w;
  words[5] = 0u - sum;
  std::memcpy(image.data(), words, sizeof words);
  chip.loadFlash(image);
  EXPECT_TRUE(chip.vectorsValid());
  image[20] ^= 1;
  chip.loadFlash(image);
  EXPECT_FALSE(chip.vectorsValid());
}

TEST_F(ChipTest, MemmapSelectsWhereTheVectorsComeFrom) {
  std::vector<uint8_t> image(8, 0x11);
  chip.loadFlash(image);
  chip.write(0x40000000, 4, 0x22222222, false, now);
  EXPECT_EQ(chip.fetch(0, 4, false, now), 0x11111111u);  // user flash after boot
  wr(MEMMAP, 2);
  EXPECT_EQ(chip.fetch(0, 4, false, now), 0x22222222u);
  EXPECT_EQ(chip.fetch(0x40, 4, false, now), 0xFFFFFFFFu);  // only the vectors move
  wr(MEMMAP, 0);
  chip.fault = false;
  chip.fetch(0, 4, false, now);
  EXPECT_TRUE(chip.fault);  // the boot block is not modelled
}

TEST_F(ChipTest, BusCostsByRegion) {
  struct Case { uint32_t addr; unsigned vpbdiv; unsigned cost; };
  const Case cases[] = {
      {0x3FFFC000, 1, 1},  // fast GPIO on the local bus
      {0xFFFFF010, 1, Lpc2103::kAhbCost},
      {0xE002C000, 1, Lpc2103::kVpbBaseCost + 1},
      {0xE002C000, 2, Lpc2103::kVpbBaseCost + 2},
      {0xE002C000, 0, Lpc2103::kVpbBaseCost + 4},
  };
  for (const Case& c : cases) {
    wr(0xE01FC100, c.vpbdiv);
    uint64_t t0 = now;
    rd(c.addr);
    EXPECT_EQ(now - t0, c.cost) << std::hex << c.addr << " vpbdiv " << c.vpbdiv;
  }
}

}  // namespace
}  // namespace sim::test
