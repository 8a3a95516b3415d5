// The player heap: block layout after each kind of request and release,
// checked as offsets from the heap start, and the heap map text.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/chip/reg.h"
#include "firmware/console/debug.h"
#include "firmware/memory/heap.h"

namespace {

// The tests call malloc, free and printHeap on the real heap region and judge them by the bytes
// they leave there. layout() walks the 16-bit block headers from the heap start and turns them
// into a list of blocks, so a wrong split, merge or flag shows up as a different list. The
// allocator's state is held in pHeapBegin and pFreeHeap and its output lands in console, all of
// which outlive a test. SetUp() puts them back, and table-driven tests call it again for each
// case.
constexpr unsigned kHeap = 5120;

std::string console;

// Installed as the debug output function by SetUp(), so messages can be compared as text,
// character by character.
int capture(int ch) {
  console.push_back(static_cast<char>(ch));
  return ch;
}

// Offset and size are in bytes, and the size includes the 2-byte header: malloc(1024) at the start
// gives {0,1026,used}.
struct Block {
  unsigned offset, size;
  bool used;
  bool operator==(const Block&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Block& b) {
  return os << "{" << b.offset << "," << b.size << (b.used ? ",used}" : ",free}");
}

uint8_t* base() { return fw::chip::heapBegin(); }
// A payload lies 2 bytes behind its header, so the first pointer malloc returns has offset 2.
unsigned offsetOf(const void* p) { return static_cast<unsigned>(static_cast<const uint8_t*>(p) - base()); }

// The tiling of the heap as its headers describe it.
std::vector<Block> layout() {
  std::vector<Block> out;
  for (unsigned at = 0; at < kHeap;) {
    uint16_t h;
    std::memcpy(&h, base() + at, 2);
    // The top bit marks a block in use and the low 15 bits hold its size: 0x8402 reads as 1026
    // bytes, used.
    out.push_back({at, h & 0x7FFFu, (h & 0x8000u) != 0});
    // A size of 0 would keep the walk on the same header for ever. The entry is already in the
    // list by then, so a damaged header shows up as the last block.
    if ((h & 0x7FFF) == 0) break;
    at += h & 0x7FFF;
  }
  return out;
}

unsigned freeHeapOffset() { return offsetOf(fw::pFreeHeap); }

class Heap : public ::testing::Test {
 protected:
  void SetUp() override {
    // Null pointers are the state before the first malloc, which then builds the heap anew.
    fw::pHeapBegin = nullptr;
    fw::pFreeHeap = nullptr;
    // The fill makes a header nobody wrote visible: 0xA5A5 reads as a used block of 9637 bytes,
    // more than the heap holds.
    std::memset(base(), 0xA5, kHeap);
    console.clear();
    fw::lpc2000_debug_devopen(capture);
  }
};

TEST_F(Heap, RequestsCarveBlocksFromTheLowEnd) {
  struct Case {
    const char* what;
    std::vector<size_t> requests;
    std::vector<Block> expected;
  };
  const Case cases[] = {
      {"first malloc", {1024}, {{0, 1026, true}, {1026, 4094, false}}},
      {"odd size rounds up", {1085}, {{0, 1088, true}, {1088, 4032, false}}},
      {"malloc(0) takes a bare header", {0, 0}, {{0, 2, true}, {2, 2, true}, {4, 5116, false}}},
      {"in sequence", {1024, 1084, 511},
       {{0, 1026, true}, {1026, 1086, true}, {2112, 514, true}, {2626, 2494, false}}},
      {"exact fit takes the last block whole", {1024, 4092}, {{0, 1026, true}, {1026, 4094, true}}},
      {"largest request", {5118}, {{0, 5120, true}}},
  };
  for (const Case& c : cases) {
    SetUp();
    unsigned expectNext = 0;
    for (size_t n : c.requests) {
      void* p = fw::malloc(n);
      ASSERT_NE(p, nullptr) << c.what;
      EXPECT_EQ(offsetOf(p), expectNext + 2) << c.what;
      // Payloads are rounded up to an even size and get 2 bytes of header: 1085 becomes 1086 + 2 =
      // 1088, and 0 becomes 2.
      expectNext += static_cast<unsigned>((n + 1) / 2 * 2 + 2);
    }
    EXPECT_EQ(layout(), c.expected) << c.what;
    // When the last block is taken whole, this is offset 5120, the end of the heap.
    EXPECT_EQ(freeHeapOffset(), expectNext) << c.what << ": pFreeHeap right behind the last payload";
    EXPECT_EQ(offsetOf(fw::pHeapBegin), 0u);
    EXPECT_EQ(console, "") << c.what;
  }
}

TEST_F(Heap, OutOfMemoryChangesNothing) {
  struct Case {
    const char* what;
    std::vector<size_t> before;
    // In the third case 1026 + 1086 bytes are taken and 3008 remain, enough for a payload of 3006
    // at most. The last two would seem to fit if cut to 16 bits: 70000 becomes 4464 and 65546
    // becomes 10.
    size_t request;
  };
  const Case cases[] = {
      {"too big for an empty heap", {}, 5119},
      {"full heap, even a bare header", {5118}, 0},
      {"rest too small", {1024, 1084}, 3007},
      {"beyond the 15-bit size field", {}, 70000},
      {"wraps a 16-bit size", {}, 65536 + 10},
  };
  for (const Case& c : cases) {
    SetUp();
    for (size_t n : c.before) ASSERT_NE(fw::malloc(n), nullptr);
    // With no earlier request the heap would not exist yet and layout() would read the fill
    // pattern. This pair builds it and leaves one free block of 5120 bytes.
    if (c.before.empty()) fw::free(fw::malloc(0));
    const auto blocks = layout();
    const auto* next = fw::pFreeHeap;
    console.clear();
    EXPECT_EQ(fw::malloc(c.request), nullptr) << c.what;
    EXPECT_EQ(console, "Out of memory.\r\n") << c.what;
    EXPECT_EQ(layout(), blocks) << c.what;
    EXPECT_EQ(fw::pFreeHeap, next) << c.what;
  }
}

TEST_F(Heap, BestFitFromFreeHeapOn) {
  // Free blocks of the given payload sizes, separated by small in-use blocks;
  // `pick` is which of them a 100-byte request must take.
  struct Case {
    const char* what;
    std::vector<size_t> holes;
    // The request needs a block of 102 bytes with its header. A hole of payload 98 is a block of
    // 100 and too small, while one of payload 100 fits exactly.
    unsigned pick;
  };
  const Case cases[] = {
      {"smaller of 200 and 120", {198, 118}, 1},
      {"first of two equal", {118, 118}, 0},
      {"exact fit beats larger", {198, 100, 110}, 1},
      {"too small ones passed over", {98, 150, 120}, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    std::vector<void*> holes;
    for (size_t n : c.holes) {
      holes.push_back(fw::malloc(n));
      // The small block stays in use, so that freed holes cannot merge with each other or with the
      // free rest behind them.
      ASSERT_NE(fw::malloc(10), nullptr);
    }
    for (void* p : holes) fw::free(p);
    // The search starts at pFreeHeap, so it must have moved back to the header of the lowest hole,
    // or the first holes would be missed.
    ASSERT_EQ(fw::pFreeHeap, static_cast<uint16_t*>(holes[0]) - 1);
    EXPECT_EQ(fw::malloc(100), holes[c.pick]) << c.what;
  }
}

TEST_F(Heap, BlocksBelowFreeHeapAreNotScanned) {
  void* a = fw::malloc(198);
  ASSERT_NE(fw::malloc(10), nullptr);
  void* c = fw::malloc(118);
  ASSERT_NE(fw::malloc(10), nullptr);
  fw::free(a);
  fw::free(c);
  EXPECT_EQ(fw::malloc(100), c);
  // The 200-byte block at the start would fit, but the scan now starts behind c.
  void* d = fw::malloc(150);
  EXPECT_GT(offsetOf(d), offsetOf(c));
  EXPECT_EQ(layout()[0], (Block{0, 200, false}));
}

TEST_F(Heap, AnyFreeOrderCoalescesToOneBlock) {
  const std::array<size_t, 5> sizes = {1024, 1084, 31, 0, 500};
  // next_permutation reaches every order only when it starts from the ascending one; five blocks
  // give 5! = 120 orders.
  std::array<unsigned, 5> order = {0, 1, 2, 3, 4};
  unsigned orders = 0;
  do {
    SetUp();
    std::array<void*, 5> blocks;
    for (unsigned i = 0; i < sizes.size(); ++i) blocks[i] = fw::malloc(sizes[i]);
    for (unsigned i : order) {
      fw::free(blocks[i]);
      // A bare header is the smallest valid block. A size of 0 would mean that a merge damaged the
      // chain.
      for (const Block& b : layout()) EXPECT_GE(b.size, 2u);
    }
    ASSERT_EQ(layout(), (std::vector<Block>{{0, kHeap, false}})) << "order #" << orders;
    ASSERT_EQ(freeHeapOffset(), 0u) << "order #" << orders;
    ++orders;
  } while (std::next_permutation(order.begin(), order.end()));
  EXPECT_EQ(orders, 120u);
}

TEST_F(Heap, NeighboursMergeOnEveryFree) {
  void* a = fw::malloc(100);
  void* b = fw::malloc(100);
  void* c = fw::malloc(100);
  // Both neighbours are in use here, so b stays a block of its own and only pFreeHeap moves, from
  // 306 back to 102.
  fw::free(b);
  EXPECT_EQ(layout(), (std::vector<Block>{{0, 102, true}, {102, 102, false}, {204, 102, true},
                                          {306, 4814, false}}));
  EXPECT_EQ(freeHeapOffset(), 102u);
  // c joins the free block before it and the free rest behind it in one call: 102 + 102 + 4814 =
  // 5018.
  fw::free(c);
  EXPECT_EQ(layout(), (std::vector<Block>{{0, 102, true}, {102, 5018, false}}));
  fw::free(a);
  EXPECT_EQ(layout(), (std::vector<Block>{{0, kHeap, false}}));
  EXPECT_EQ(freeHeapOffset(), 0u);
}

TEST_F(Heap, AddressesMallocDidNotReturnAreIgnored) {
  void* a = fw::malloc(100);
  void* b = fw::malloc(100);
  fw::free(a);
  // Taken after a is freed, so the heap holds a free block, a used one and the free rest while the
  // bad addresses are tried.
  const auto blocks = layout();
  const auto* next = fw::pFreeHeap;
  int onStack = 0;
  void* const bogus[] = {
      nullptr,                              // 0
      &onStack,                             // outside the heap
      base(),                               // the first header itself
      static_cast<uint8_t*>(b) + 2,         // inside a payload
      static_cast<uint8_t*>(b) - 1,         // odd, between header and payload
      base() + kHeap,                       // end of RAM
      a,                                    // already free
  };
  for (void* p : bogus) {
    fw::free(p);
    EXPECT_EQ(layout(), blocks);
    EXPECT_EQ(fw::pFreeHeap, next);
  }
}

TEST_F(Heap, ABareHeaderInTheLastTwoBytesIsFreeable) {
  // The block takes 5116 + 2 = 5118 bytes and leaves just enough for one header.
  void* big = fw::malloc(kHeap - 4);
  void* last = fw::malloc(0);
  // The same address is ignored in the test above, where no header lies 2 bytes before it. Here it
  // is a valid payload pointer, so a plain check against the end of the heap would not do.
  ASSERT_EQ(last, base() + kHeap) << "the payload sits at the end of RAM";
  fw::free(last);
  EXPECT_EQ(layout(), (std::vector<Block>{{0, kHeap - 2, true}, {kHeap - 2, 2, false}}));
  fw::free(big);
  EXPECT_EQ(layout(), (std::vector<Block>{{0, kHeap, false}}));
}

TEST_F(Heap, FreeBeforeFirstMallocIsIgnored) {
  // The address is where the first payload would be, but free must neither follow it nor build the
  // heap.
  fw::free(base() + 2);
  EXPECT_EQ(fw::pHeapBegin, nullptr);
  EXPECT_EQ(fw::pFreeHeap, nullptr);
}

TEST_F(Heap, CorruptHeaderEndsTheWalks) {
  void* a = fw::malloc(100);
  ASSERT_NE(a, nullptr);
  uint16_t zero = 0;
  std::memcpy(base() + 102, &zero, 2);  // the free rest's header overwritten
  // The walk must give up at the size of 0 instead of looping on it.
  EXPECT_EQ(fw::malloc(10), nullptr);
  fw::free(a);
  // Only the flag is checked: a is released even though the header behind it is unusable.
  EXPECT_EQ(layout()[0].used, false);
}

TEST_F(Heap, MapListsEveryBlockInAddressOrder) {
  ASSERT_NE(fw::malloc(1024), nullptr);
  void* header = fw::malloc(1084);
  ASSERT_NE(fw::malloc(31), nullptr);
  fw::free(header);
  console.clear();
  fw::printHeap(nullptr);
  // Each address is the one before plus that block's size: 40000C00 + 1026 is 40001002, and 1086
  // more is 40001440. The four sizes add up to 5120.
  EXPECT_EQ(console,
            "End of RAM: 40002000 Heap Size: 5120 Beginning of Heap: 40000C00 Free Heap: 40001002\r\n"
            "  Heap Address: 40000C00 Size: 1026 (in-use)\r\n"
            "  Heap Address: 40001002 Size: 1086 (free)\r\n"
            "  Heap Address: 40001440 Size: 34 (in-use)\r\n"
            "  Heap Address: 40001462 Size: 2974 (free)\r\n");
  console.clear();
  fw::printHeap("[rawplay]");
  // Only the summary line is compared, since that is where the prefix is expected.
  EXPECT_EQ(console.substr(0, console.find('\n') + 1),
            "[rawplay] End of RAM: 40002000 Heap Size: 5120 Beginning of Heap: 40000C00 "
            "Free Heap: 40001002\r\n");
}

TEST_F(Heap, MapBeforeFirstMallocPrintsOnlyTheSummary) {
  fw::printHeap(nullptr);
  EXPECT_EQ(console, "End of RAM: 40002000 Heap Size: 5120 Beginning of Heap: 0 Free Heap: 0\r\n");
}

}  // namespace
