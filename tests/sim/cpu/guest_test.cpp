// The cross-built test program on the core: the loaders agree, the run
// computes what the host computes, interrupts leave it intact, and the
// profiler sees its calls.
#include <gtest/gtest.h>

#include <string>

#include "sim/cpu/elf.h"
#include "sim/cpu/flat_core.h"
#include "sim/cpu/image.h"
#include "tests/sim/cpu/guest/workload.h"

extern "C" uint32_t guestScramble(uint32_t v);

namespace sim::cpu {
namespace {

constexpr uint32_t kMemory = 0x10000;
const std::string kDir = CPU_GUEST_DIR;

uint32_t expected(unsigned rounds) {
  uint32_t seed = 0x1234567;
  for (unsigned i = 0; i < rounds; ++i) seed = guestScramble(workloadRound(seed));
  return seed;
}

struct Guest {
  Elf elf;
  FlatBus bus{kMemory};
  Core<FlatBus> cpu{bus};
  uint32_t exitAt = 0;

  explicit Guest(unsigned rounds) {
    std::string error;
    EXPECT_TRUE(elf.load(kDir + "/cpu_guest.elf", error)) << error;
    for (const Segment& s : elf.segments())
      std::copy(s.bytes.begin(), s.bytes.end(), bus.data() + s.addr);
    // .data is copied at start-up from its load address in ROM.
    bus.poke32(elf.byName("roundLimit")->start() - 0x8000 +
                   elf.byName("__data_load")->value,
               rounds);
    exitAt = elf.byName("guest_exit")->start();
    cpu.reset();
  }
  uint32_t word(const char* name) { return bus.peek32(elf.byName(name)->start()); }
  // Runs until the program parks at its exit; false on a timeout.
  bool runToExit(uint64_t budget, uint64_t slice = 1 << 20) {
    uint64_t end = cpu.cycles() + budget;
    while (cpu.cycles() < end) {
      uint64_t deadline = cpu.cycles() + slice;
      cpu.run(deadline);
      if (cpu.pc() == exitAt) return true;
    }
    return false;
  }
};

TEST(CpuGuest, ElfSymbolsAndSegments) {
  Elf elf;
  std::string error;
  ASSERT_TRUE(elf.load(kDir + "/cpu_guest.elf", error)) << error;
  EXPECT_EQ(elf.entry(), 0u);
  ASSERT_FALSE(elf.segments().empty());
  EXPECT_EQ(elf.segments()[0].addr, 0u);

  const Symbol* main = elf.byName("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->type, SymbolType::Function);
  EXPECT_TRUE(main->thumb());
  EXPECT_EQ(elf.byAddress(main->start() + 2), main);
  const Symbol* mix = elf.byName("mix");
  ASSERT_NE(mix, nullptr);
  EXPECT_FALSE(mix->thumb());
  const Symbol* table = elf.byName("crcTable");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->type, SymbolType::Object);
  EXPECT_EQ(table->size, 1024u);
  EXPECT_EQ(elf.byAddress(table->start() + 1000), table);

  // uint32_t is unsigned long on arm-none-eabi.
  const Symbol* cxx = elf.byName("guest::scramble(unsigned long)");
  ASSERT_NE(cxx, nullptr);
  EXPECT_EQ(cxx->mangled, "_ZN5guest8scrambleEm");
  EXPECT_EQ(elf.byName("_ZN5guest8scrambleEm"), cxx);

  // The initialised data is loaded behind the code and runs where its
  // symbols say; the code runs where it is loaded.
  ASSERT_EQ(elf.segments().size(), 2u);
  EXPECT_EQ(elf.segments()[0].runAddr, elf.segments()[0].addr);
  const Symbol* data = elf.byName("roundLimit");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(elf.segments()[1].runAddr, data->start());
  EXPECT_NE(elf.segments()[1].addr, elf.segments()[1].runAddr);

  EXPECT_FALSE(elf.load(kDir + "/cpu_guest.hex", error));
  EXPECT_FALSE(elf.load(kDir + "/no such file", error));
}

TEST(CpuGuest, DamagedElfFilesAreRejectedWithoutReadingPastTheEnd) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(readFile(kDir + "/cpu_guest.elf", good));
  const struct {
    const char* text;
    size_t at;
    uint8_t value;
    const char* error;
  } cases[] = {
      {"magic", 1, 'X', "not an ELF file"},
      {"64-bit class", 4, 2, "not a 32-bit little-endian ELF file"},
      {"big endian", 5, 2, "not a 32-bit little-endian ELF file"},
      {"machine", 18, 3, "not an ARM ELF file"},
      {"program header offset", 31, 0x7F, "program headers out of bounds"},
      {"section header offset", 35, 0x7F, "section headers out of bounds"},
  };
  for (const auto& k : cases) {
    std::vector<uint8_t> bytes = good;
    bytes[k.at] = k.value;
    Elf elf;
    std::string error;
    EXPECT_FALSE(elf.parse(bytes, error)) << k.text;
    EXPECT_EQ(error, k.error) << k.text;
  }
  // Every truncation either parses or fails cleanly (the sanitizer build
  // would catch a read past the end).
  for (size_t n = 0; n < good.size(); n += 7) {
    Elf elf;
    std::string error;
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(n));
    if (elf.parse(cut, error)) {
      EXPECT_LE(elf.segments().size(), 2u);
    }
  }
}

TEST(CpuGuest, HexAndBinaryImagesMatchTheElf) {
  Elf elf;
  std::string error;
  ASSERT_TRUE(elf.load(kDir + "/cpu_guest.elf", error)) << error;
  std::vector<uint8_t> fromElf, fromHex, fromBin;
  flatten(elf.segments(), 0, 0x8000, fromElf);

  std::vector<Segment> hex;
  ASSERT_TRUE(loadIntelHex(kDir + "/cpu_guest.hex", hex, error)) << error;
  flatten(hex, 0, 0x8000, fromHex);
  EXPECT_EQ(fromHex, fromElf);

  Segment bin;
  ASSERT_TRUE(loadBinary(kDir + "/cpu_guest.bin", 0, bin, error)) << error;
  flatten({bin}, 0, 0x8000, fromBin);
  EXPECT_EQ(fromBin, fromElf);
}

TEST(CpuGuest, ProgramComputesWhatTheHostComputes) {
  Guest g(3);
  ASSERT_TRUE(g.runToExit(200'000'000));
  EXPECT_EQ(g.word("roundsDone"), 3u);
  EXPECT_EQ(g.word("result"), expected(3));
  EXPECT_EQ(g.cpu.undefinedCount(), 0u);
}

void lowerIrq(void* ctx, Exception kind, uint32_t, unsigned) {
  if (kind == Exception::Irq) static_cast<Core<FlatBus>*>(ctx)->setIrq(false);
}

TEST(CpuGuest, InterruptsEveryFewThousandCyclesLeaveTheResultIntact) {
  Guest g(2);
  g.cpu.setExceptionHook(lowerIrq, &g.cpu);
  bool done = false;
  for (int slice = 0; slice < 20000 && !done; ++slice) {
    uint64_t deadline = g.cpu.cycles() + 1531;
    g.cpu.run(deadline);
    g.cpu.setIrq(true);
    done = g.cpu.pc() == g.exitAt;
  }
  ASSERT_TRUE(done);
  EXPECT_EQ(g.word("result"), expected(2));
  EXPECT_GT(g.word("irqCount"), 100u);
}

TEST(CpuGuest, ProfilerCountsCallsAndInclusiveCycles) {
  Guest g(2);
  Profiler prof(g.elf.functions());
  prof.setStackWindow(0x8000, 0xFFFF);  // the test program's RAM
  g.cpu.attachProfiler(&prof);
  g.cpu.setExceptionHook(lowerIrq, &g.cpu);
  bool done = false;
  for (int slice = 0; slice < 20000 && !done; ++slice) {
    uint64_t deadline = g.cpu.cycles() + 20011;
    g.cpu.run(deadline);
    g.cpu.setIrq(true);
    done = g.cpu.pc() == g.exitAt;
  }
  ASSERT_TRUE(done);
  auto stats = prof.stats(g.cpu.cycles());
  // By prefix: the compiler may clone a function (quicksort.constprop.0).
  auto find = [&](const std::string& name) -> const FunctionStats* {
    for (const FunctionStats& s : stats)
      if (s.name.compare(0, name.size(), name) == 0) return &s;
    return nullptr;
  };
  const FunctionStats* main = find("main");
  const FunctionStats* round = find("workloadRound");
  const FunctionStats* mix = find("mix");
  const FunctionStats* sort = find("quicksort");
  const FunctionStats* irq = find("on_irq");
  ASSERT_TRUE(main && round && mix && sort && irq);
  EXPECT_EQ(main->calls, 1u);
  EXPECT_EQ(round->calls, 2u);
  EXPECT_EQ(mix->calls, 2u);  // reached through an interworking veneer
  EXPECT_GT(sort->calls, 2u);
  EXPECT_GT(irq->calls, 5u);
  EXPECT_GT(main->inclusive, round->inclusive);
  EXPECT_GT(round->inclusive, mix->inclusive + sort->inclusive);
  EXPECT_GE(round->inclusive, round->self);
  // Everything the run spent is in some function's self time.
  uint64_t self = 0;
  for (const FunctionStats& s : stats) self += s.self;
  EXPECT_GT(self, g.cpu.cycles() * 95 / 100);

  uint32_t sp = 0;
  ASSERT_TRUE(prof.lowestSp(kSystem, sp));
  uint32_t top = g.elf.byName("__stack_top")->value;
  EXPECT_LT(sp, top);
  EXPECT_GT(sp, top - 1024);
  ASSERT_TRUE(prof.lowestSp(kIrq, sp));
  EXPECT_LE(sp, g.elf.byName("__irq_stack_top")->value - 24);
}

}  // namespace
}  // namespace sim::cpu
