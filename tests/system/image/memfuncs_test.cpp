// The target's memcpy, memmove, memset and memcmp (firmware/startup), built
// with the cross toolchain by this folder's CMakeLists and run on the
// simulator's ARM core, against the host's own functions on the same inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "sim/cpu/flat_core.h"
#include "tests/system/image/elf.h"

namespace {

// Runs the ARM build of the memory functions on a simulated core and checks each result against
// the host's. SetUp loads the linked sections into bus_ and fills the test area and host_ with the
// same pattern; call() then runs one function by name on that memory. The copy and set tests
// repeat the operation on host_ and compare the two areas whole, while the compare test checks
// only the sign returned.
constexpr uint32_t kMemory = 0x10000;
constexpr uint32_t kArea = 0x8000;    // test buffers
constexpr uint32_t kAreaSize = 0x400;
constexpr uint32_t kStack = 0xF000;
constexpr uint32_t kReturn = 0xFF00;  // holds a branch to itself
// System mode (0x1F) with IRQ and FIQ masked (0xC0); the Thumb bit is clear, so functions are
// entered in ARM state.
constexpr uint32_t kSystemArm = 0x1F | 0xC0;

// The memory functions as the build linked them; loaded in each test, where a
// failure fails the case (in a suite's set-up it would only skip it).
const image::Elf* memfuncsElf() {
  // Parsed on the first call only; being static, it keeps the returned pointer valid for later
  // tests.
  static const std::optional<image::Elf> elf = image::parseElf(image::readFile(PLAYER_MEMFUNCS_ELF));
  return elf ? &*elf : nullptr;
}

class MemFuncs : public ::testing::Test {
 protected:
  void SetUp() override {
    elf_ = memfuncsElf();
    ASSERT_NE(elf_, nullptr) << "cannot read " PLAYER_MEMFUNCS_ELF;
    for (const auto& [name, s] : elf_->sections) {
      // Flag 2 marks sections that occupy memory; type 8 (.bss) has no bytes in the file to copy.
      if ((s.flags & 2) != 0 && s.type != 8 && s.size != 0) {
        std::memcpy(bus_.data() + s.addr, elf_->bytes.data() + s.offset, s.size);
      }
    }
    bus_.poke32(kReturn, 0xEAFFFFFE);
    for (uint32_t i = 0; i < kAreaSize; ++i) bus_.data()[kArea + i] = static_cast<uint8_t>(i * 7 + 3);
    // Both sides start equal, so comparing the whole area also catches a byte changed outside the
    // destination.
    std::memcpy(host_, bus_.data() + kArea, kAreaSize);
  }

  // Calls fn(a, b, c) on the core; its r0.
  uint32_t call(const char* fn, uint32_t a, uint32_t b, uint32_t c) {
    // The core is new for each call but bus_ is not, so the function's writes stay for the test to
    // compare.
    sim::cpu::Core<sim::cpu::FlatBus> core(bus_);
    core.reset();
    core.setCpsr(kSystemArm);
    core.setReg(0, a);
    core.setReg(1, b);
    core.setReg(2, c);
    core.setReg(13, kStack);
    core.setReg(14, kReturn);
    core.setReg(15, elf_->symbols.at(fn));
    // Returning through r14 lands on kReturn, which ends the loop; the step limit stops a function
    // that never returns.
    for (int steps = 0; steps < 100000 && core.pc() != kReturn; ++steps) core.step();
    EXPECT_EQ(core.pc(), kReturn) << fn << " did not return";
    EXPECT_FALSE(core.thumb());
    return core.reg(0);
  }

  uint8_t* target() { return bus_.data() + kArea; }
  uint32_t at(uint32_t off) { return kArea + off; }

  const image::Elf* elf_ = nullptr;
  sim::cpu::FlatBus bus_{kMemory};
  uint8_t host_[kAreaSize];
};

struct Copy {
  uint32_t dst, src, n;
};

TEST_F(MemFuncs, CopyAndMoveMatchTheHost) {
  const Copy cases[] = {
      {0x200, 0x000, 0},   {0x200, 0x000, 1},   {0x200, 0x000, 64},  {0x201, 0x000, 63},
      {0x200, 0x003, 17},  {0x202, 0x006, 5},   {0x204, 0x008, 3},   {0x200, 0x100, 255},
  };
  for (const char* fn : {"memcpy", "memmove"}) {
    for (const Copy& c : cases) {
      // Restores the pattern on both sides, so no case starts from the previous one's result.
      SetUp();
      EXPECT_EQ(call(fn, at(c.dst), at(c.src), c.n), at(c.dst)) << fn;
      std::memmove(host_ + c.dst, host_ + c.src, c.n);
      EXPECT_EQ(std::memcmp(target(), host_, kAreaSize), 0) << fn << " " << c.dst << " " << c.src << " " << c.n;
    }
  }
}

TEST_F(MemFuncs, MoveHandlesOverlapBothWays) {
  // With {0x001, 0x000, 100} an ascending copy would overwrite byte 1 before reading it, so the
  // copy must run from the end; {0x000, 0x001, 100} needs the opposite order.
  const Copy cases[] = {
      {0x010, 0x000, 100}, {0x001, 0x000, 100}, {0x000, 0x001, 100},
      {0x000, 0x010, 100}, {0x004, 0x000, 64},  {0x000, 0x004, 64},  {0x050, 0x050, 30},
  };
  for (const Copy& c : cases) {
    SetUp();
    EXPECT_EQ(call("memmove", at(c.dst), at(c.src), c.n), at(c.dst));
    std::memmove(host_ + c.dst, host_ + c.src, c.n);
    EXPECT_EQ(std::memcmp(target(), host_, kAreaSize), 0) << c.dst << " " << c.src << " " << c.n;
  }
}

TEST_F(MemFuncs, SetMatchesTheHost) {
  struct Case {
    uint32_t dst;
    int value;
    uint32_t n;
  };
  // Only the low byte of the value counts: 0x1FF and -1 both store 0xFF.
  const Case cases[] = {{0x100, 0, 0}, {0x100, 0, 64}, {0x101, 0xAB, 7},
                        {0x102, 0x1FF, 70}, {0x103, -1, 1}, {0x100, 0x55, 3}};
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(call("memset", at(c.dst), static_cast<uint32_t>(c.value), c.n), at(c.dst));
    std::memset(host_ + c.dst, c.value, c.n);
    EXPECT_EQ(std::memcmp(target(), host_, kAreaSize), 0) << c.dst << " " << c.value << " " << c.n;
  }
}

TEST_F(MemFuncs, CompareGivesTheSignOfTheFirstDifference) {
  struct Case {
    const char* a;
    const char* b;
    uint32_t n;
    int sign;
  };
  // Bytes compare as unsigned: 0x80 is above 0x7F, though as signed chars it would be -128 against
  // 127.
  const Case cases[] = {
      {"abc", "abc", 3, 0}, {"abc", "abd", 3, -1}, {"abd", "abc", 3, 1}, {"abc", "abd", 2, 0},
      {"x", "y", 0, 0},     {"\x80", "\x7F", 1, 1}, {"a\x01", "a\xFF", 2, -1},
  };
  for (const Case& c : cases) {
    SetUp();
    std::memcpy(target(), c.a, std::strlen(c.a) + 1);
    std::memcpy(target() + 0x100, c.b, std::strlen(c.b) + 1);
    const int32_t r = static_cast<int32_t>(call("memcmp", at(0), at(0x100), c.n));
    // memcmp promises only a sign, so any positive result becomes 1 and any negative one -1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b << " n=" << c.n;
  }
}

}  // namespace
