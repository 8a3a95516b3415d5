// playRAW end to end on the chip and board models: a FAT card made with
// mkfs.fat and mtools in the SD card model, mounted by the card kit. What
// the sample handler sends while DAC_ISR plays, which card sectors are read
// polled and in the background, the battery reads, the console, the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "firmware/audio/audio.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/memory/heap.h"
#include "firmware/player/stop.h"
#include "firmware/raw/rawplay.h"
#include "firmware/storage/efs.h"
#include "tests/unit/audio/rig.h"
#include "tests/unit/storage/image.h"

namespace {

using namespace fw;
using testimage::Bytes;

constexpr uint16_t LATER_FIRST_SAMPLE = 0x1234;
constexpr uint32_t ADC_START = 0x01200F80;
constexpr uint8_t READ_SINGLE_BLOCK = 0x40 | 17;

bool codedUnsigned(uint16_t s) { return s >= 0x6001 && s <= 0x9FFF; }

// A file of whole sectors (plus extra bytes); sample 0 of its first two
// sectors given, every other sample fixed by the file, sector and index.
Bytes fileOf(uint32_t id, uint32_t sectors, uint32_t extra, uint16_t first0, uint16_t first1) {
  Bytes bytes(sectors * 512 + extra);
  for (uint32_t at = 0; at + 1 < bytes.size(); at += 2) {
    const uint32_t k = at / 512, i = at % 512 / 2;
    uint16_t v = static_cast<uint16_t>(id * 7919u + k * 131u + i * 263u);
    if (i == 0) v = k == 0 ? first0 : k == 1 ? first1 : LATER_FIRST_SAMPLE;
    bytes[at] = static_cast<uint8_t>(v);
    bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  return bytes;
}

// The 256 words the DAC gets for file sector k.
std::vector<uint16_t> wordsOf(const Bytes& file, uint32_t k, bool isUnsigned) {
  std::vector<uint16_t> out;
  for (uint32_t i = 0; i < 256; ++i)
    out.push_back(static_cast<uint16_t>((file[512 * k + 2 * i] | file[512 * k + 2 * i + 1] << 8) ^
                                        (isUnsigned ? 0x8000 : 0)));
  return out;
}

// The primed pair `laps` times, then sectors 2 .. last.
std::vector<uint16_t> expectedStream(const Bytes& file, uint32_t laps, uint32_t last) {
  const bool u0 = codedUnsigned(static_cast<uint16_t>(file[0] | file[1] << 8));
  const bool u1 = codedUnsigned(static_cast<uint16_t>(file[512] | file[513] << 8));
  std::vector<uint16_t> out;
  for (uint32_t i = 0; i < laps; ++i) {
    for (uint16_t w : wordsOf(file, 0, u0)) out.push_back(w);
    for (uint16_t w : wordsOf(file, 1, u1)) out.push_back(w);
  }
  for (uint32_t k = 2; k <= last; ++k)
    for (uint16_t w : wordsOf(file, k, u1)) out.push_back(w);
  return out;
}

struct PlayCase {
  const char* name;
  uint32_t sectors, extra;
  uint16_t first0, first1;
  uint16_t uartDivisor;   // a slow console makes the heap map last longer
};

constexpr PlayCase PLAY_CASES[] = {
    {"SIGNED.RAW", 10, 0, 0x0000, 0x0123, 37},
    {"UNSIGNED.RAW", 9, 0, 0x8000, 0x7FF0, 37},
    {"MIXED.RAW", 8, 0, 0x0000, 0x8000, 37},
    {"THREE.RAW", 3, 0, 0x0000, 0x0000, 37},
    {"FOUR.RAW", 4, 0, 0x0000, 0x0000, 37},
    {"PARTIAL.RAW", 5, 100, 0x9FFF, 0x6001, 37},
    {"SLOWMAP.RAW", 7, 0, 0x0000, 0x0000, 37 * 8},
};

// What one playRAW did, gathered from the access trace as it ran.
struct Playback {
  struct Frame {
    uint16_t word;
    bool playing;   // sent by DAC_ISR rather than the silent handler
  };
  struct Read {
    uint32_t sector;
    bool background;
  };
  std::vector<Frame> frames;
  std::vector<Read> reads;
  uint32_t battReads = 0;
  std::optional<uint32_t> battReadsAtExit;
  bool bufferFreedWhilePlaying = false;
  std::string console;

  std::vector<uint16_t> played() const {
    std::vector<uint16_t> out;
    for (const Frame& f : frames)
      if (f.playing) out.push_back(f.word);
    return out;
  }
  std::vector<uint32_t> sectors(bool background) const {
    std::vector<uint32_t> out;
    for (const Read& r : reads)
      if (r.background == background) out.push_back(r.sector);
    return out;
  }
};

class PlayRaw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    image = std::make_unique<testimage::Image>("rawplay", testimage::Layout{16, 16, 2, 0x06});
    for (uint32_t i = 0; i < std::size(PLAY_CASES); ++i) {
      const PlayCase& c = PLAY_CASES[i];
      image->put(c.name, fileOf(i, c.sectors, c.extra, c.first0, c.first1));
    }
    image->put("SHORT1.RAW", fileOf(20, 1, 0, 0, 0));
    image->put("SHORT2.RAW", fileOf(21, 2, 0, 0, 0));
    image->put("LONG.RAW", fileOf(22, 40, 0, 0, 0));
    image->put("SIX.RAW", fileOf(23, 6, 0, 0, 0));
    image->put("EMPTY.RAW", {});
    image->put("TINY.RAW", fileOf(24, 0, 511, 0, 0));
    image->put("NOSIZE.RAW", fileOf(25, 10, 0, 0, 0));
    image->put("NOSTART.RAW", fileOf(26, 10, 0, 0, 0));
    // A damaged size and a damaged start cluster.
    image->writeDword(image->entryOffset("NOSIZE  RAW") + 28, 0);
    image->writeWord(image->entryOffset("NOSTART RAW") + 26, 0);
    // A file in two pieces: its first cluster in a hole left by a removed one.
    image->put("HOLE.BIN", Bytes(2048, 0x11));
    image->put("AFTER.BIN", Bytes(2048, 0x22));
    image->remove("HOLE.BIN");
    image->put("FRAG.RAW", fileOf(27, 8, 0, 0, 0));
  }
  static void TearDownTestSuite() { image.reset(); }

  // The player between files: board up, card mounted, heap one free block.
  void mount(uint16_t uartDivisor = 37) {
    rig::Boot how;
    how.card = image->path();
    how.uartDivisor = uartDivisor;
    ASSERT_NO_FATAL_FAILURE(rig::boot(how));
    ASSERT_EQ(efs_init(&efs, nullptr), 0) << rig::console();
    // DAC_ISR's token as the VIC holds it, learnt on a scratch ring.
    static uint16_t scratch[1024];
    audioRing.audioBuffer = scratch;
    audioRing.audioSize = 1024;
    chip::setVector(chip::VICVectAddr3, DAC_ISR);
    dacToken = chip::read(chip::VICVectAddr3);
    chip::setVector(chip::VICVectAddr3, DAC_Silent_ISR);
    audioRing.audioBuffer = nullptr;
    bExit = 0;
    consoleFrom = rig::console().size();
  }

  // Plays `name` with the trace watching.
  Playback play(const char* name) {
    Playback run;
    rig::Trace trace;
    trace.keep = false;
    uint32_t token = chip::read(chip::VICVectAddr3);
    int command = -1;   // bytes of a command frame seen, -1 outside one
    bool opened = false;   // the LBA line has begun: the card kit's own reads are over
    uint32_t argument = 0;
    trace.hook = [&](const rig::Access& a) {
      using namespace chip;
      if (bExit && !run.battReadsAtExit) run.battReadsAtExit = run.battReads;
      if (!a.write) return;
      if (a.addr == U0RBR.addr && a.value == 'L') opened = true;
      if (a.addr == S0SPDR.addr) {
        run.frames.push_back({static_cast<uint16_t>(a.value), token == dacToken});
      } else if (a.addr == VICVectAddr3.addr) {
        // The ring and the read buffer must outlive the playing handler.
        if (token == dacToken && a.value != dacToken)
          run.bufferFreedWhilePlaying = !heldBlock(audioRing.audioBuffer) || !heldBlock(readBuffer);
        token = a.value;
      } else if (a.addr == AD0CR.addr && a.value == ADC_START) {
        ++run.battReads;
      } else if (a.addr == SSPIMSC.addr && a.value != 0 && !run.reads.empty()) {
        run.reads.back().background = true;
      } else if (a.addr == SSPDR.addr) {
        if (command < 0 && a.value == READ_SINGLE_BLOCK && opened) {
          command = 0;
          argument = 0;
        } else if (command >= 0) {
          argument = argument << 8 | (a.value & 0xFF);
          if (++command == 4) {
            run.reads.push_back({argument / 512, false});
            command = -1;
          }
        }
      }
    };
    playRAW(name);
    run.console = rig::console().substr(consoleFrom);
    return run;
  }

  static bool heldBlock(const void* payload) {
    return payload && (*(static_cast<const uint16_t*>(payload) - 1) & 0x8000);
  }
  static uint32_t heapFree() {
    return pHeapBegin ? freeSpace(pHeapBegin)
                      : static_cast<uint32_t>(chip::port::heapEnd() - chip::port::heapBegin());
  }
  static uint32_t heapSize() {
    return static_cast<uint32_t>(chip::port::heapEnd() - chip::port::heapBegin()) & ~1u;
  }
  // The LBA the player printed.
  static uint32_t lba(const std::string& console) {
    return static_cast<uint32_t>(std::stoul(console.substr(console.find("LBA: ") + 5)));
  }

  static std::unique_ptr<testimage::Image> image;
  uint32_t dacToken = 0;
  size_t consoleFrom = 0;
};

std::unique_ptr<testimage::Image> PlayRaw::image;

std::string transcriptHead(uint32_t first, uint32_t size) {
  return "LBA: " + std::to_string(first) + " Size: " + std::to_string(size) +
         "\r\n[rawplay] End of RAM: ";
}

// The laps of the primed pair that make `played` the stream up to the last
// fetched sector, reaching into that sector; 0 if none. Words past the end
// are left to the caller.
uint32_t lapsFor(const std::vector<uint16_t>& played, const Bytes& file, uint32_t last) {
  for (uint32_t laps = 1; laps < 64; ++laps) {
    const std::vector<uint16_t> full = expectedStream(file, laps, last);
    const size_t n = std::min(played.size(), full.size());
    if (played.size() > full.size() - 256 && std::equal(played.begin(), played.begin() + n, full.begin()))
      return laps;
  }
  return 0;
}

TEST_F(PlayRaw, StreamsEveryConvertedSectorUpToTheLastFetched) {
  for (uint32_t i = 0; i < std::size(PLAY_CASES); ++i) {
    const PlayCase& c = PLAY_CASES[i];
    const Bytes file = fileOf(i, c.sectors, c.extra, c.first0, c.first1);
    ASSERT_NO_FATAL_FAILURE(mount(c.uartDivisor));
    const Playback run = play(c.name);
    const uint32_t first = lba(run.console);
    const uint32_t cycles = (c.sectors - 1) / 2;   // loop cycle k runs while 2k < sectors
    const uint32_t laps = lapsFor(run.played(), file, 2 * cycles);
    // The heap map goes out before the output starts, however slow the
    // console: the primed pair is heard once.
    EXPECT_EQ(laps, 1u) << c.name << ": played " << run.played().size() << " words";
    // Output stops as the last converted sector begins. A console still busy
    // with the heap map holds up "[audioStop]", and the ring plays on meanwhile.
    if (c.uartDivisor == 37) {
      EXPECT_LE(run.played().size(), expectedStream(file, laps, 2 * cycles).size()) << c.name;
    }
    EXPECT_EQ(run.sectors(false), (std::vector<uint32_t>{first, first + 1})) << c.name;
    std::vector<uint32_t> begun;
    for (uint32_t s = first + 2; s < first + 2 + 2 * cycles; ++s) begun.push_back(s);
    EXPECT_EQ(run.sectors(true), begun) << c.name;
    EXPECT_EQ(run.battReads, cycles) << c.name;
    EXPECT_EQ(run.console.rfind(transcriptHead(first, c.sectors * 512 + c.extra), 0), 0u)
        << c.name << ": " << run.console;
    EXPECT_TRUE(run.console.ends_with("(free)\r\n[audioStart]\r\n[audioStop]\r\n"))
        << c.name << ": " << run.console;
    EXPECT_FALSE(run.bufferFreedWhilePlaying) << c.name;
    EXPECT_EQ(heapFree(), heapSize()) << c.name << ": both buffers given back";
    EXPECT_EQ(chip::read(chip::SSPIMSC), 0u) << c.name << ": the last block was waited for";
    EXPECT_EQ(sim::port::system().card()->state(), sim::CardState::Transfer) << c.name;
    EXPECT_EQ(audioRing.audioSize, 1024) << c.name;
    EXPECT_EQ(iPlayFrequency, 44100u) << c.name;
    EXPECT_EQ(chip::vector(chip::VICVectAddr3), &DAC_Silent_ISR) << c.name;
  }
}

// Under three sectors the loop never runs: the output stops as soon as
// "[audioStop]" is through the console, before a half has played.
TEST_F(PlayRaw, ShortFilesPlayTheirPrimedSectorsUntilTheStop) {
  const struct {
    const char* name;
    uint32_t id, sectors;
  } cases[] = {{"SHORT1.RAW", 20, 1}, {"SHORT2.RAW", 21, 2}};
  for (const auto& c : cases) {
    const Bytes file = fileOf(c.id, c.sectors, 0, 0, 0);
    ASSERT_NO_FATAL_FAILURE(mount());
    const Playback run = play(c.name);
    const std::vector<uint16_t> played = run.played();
    // Sector 1 of a one-sector file is the card's next sector: only the
    // first half is known here.
    const std::vector<uint16_t> full = expectedStream(c.sectors == 2 ? file : fileOf(c.id, 2, 0, 0, 0), 8, 1);
    ASSERT_GT(played.size(), 0u) << c.name;
    ASSERT_LT(played.size(), 256u) << c.name << ": the heap map was printed while it played";
    for (size_t k = 0; k < played.size(); ++k) {
      if (c.sectors == 1 && k % 512 >= 256) continue;
      ASSERT_EQ(played[k], full[k]) << c.name << " word " << k;
    }
    EXPECT_EQ(run.sectors(false).size(), 2u) << c.name;
    EXPECT_TRUE(run.sectors(true).empty()) << c.name;
    EXPECT_EQ(run.battReads, 0u) << c.name;
    EXPECT_EQ(run.console.rfind(transcriptHead(lba(run.console), c.sectors * 512), 0), 0u) << c.name;
    EXPECT_EQ(heapFree(), heapSize()) << c.name;
  }
}

// A stop request mid-file, from the console key and from the next-file
// button: the wait under way ends; no further block start or battery read.
TEST_F(PlayRaw, NextFileEndsPlaybackAfterTheCurrentCycle) {
  const Bytes file = fileOf(22, 40, 0, 0, 0);
  for (bool button : {false, true}) {
    ASSERT_NO_FATAL_FAILURE(mount());
    const sim::Cycle at = sim::port::now() + 4'000'000;
    if (button) sim::port::system().press(sim::Button::Next, at, at + 40'000'000);
    else sim::port::system().consoleInput("n", at);
    const Playback run = play("LONG.RAW");
    ASSERT_TRUE(run.battReadsAtExit) << button;
    EXPECT_GT(*run.battReadsAtExit, 0u) << button << ": the request came mid-file";
    EXPECT_LT(*run.battReadsAtExit, 19u) << button;
    EXPECT_EQ(run.battReads, *run.battReadsAtExit) << button;
    // A stop in a cycle's second wait comes after its first block start.
    EXPECT_GE(run.sectors(true).size(), 2 * run.battReads) << button;
    EXPECT_LE(run.sectors(true).size(), 2 * run.battReads + 1) << button;
    EXPECT_GT(lapsFor(run.played(), file, 2 * run.battReads), 0u) << button;
    EXPECT_EQ(heapFree(), heapSize()) << button;
  }
}

TEST_F(PlayRaw, FragmentedFileIsReadAsIfContiguous) {
  ASSERT_NO_FATAL_FAILURE(mount());
  const Playback run = play("FRAG.RAW");
  const uint32_t first = lba(run.console);
  std::vector<uint32_t> all;
  for (const Playback::Read& r : run.reads) all.push_back(r.sector);
  std::vector<uint32_t> contiguous;
  for (uint32_t s = first; s < first + 8; ++s) contiguous.push_back(s);
  EXPECT_EQ(all, contiguous);
}

TEST_F(PlayRaw, FilesWithoutAWholeSectorOrAStartSectorAreNotPlayed) {
  const struct {
    const char* name;
    uint32_t size;
    int zeroLba;   // -1: the card kit's choice
  } cases[] = {{"EMPTY.RAW", 0, 1}, {"NOSIZE.RAW", 0, -1}, {"TINY.RAW", 511, 0},
               {"NOSTART.RAW", 5120, 1}};
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(mount());
    const Playback run = play(c.name);
    const uint32_t first = lba(run.console);
    if (c.zeroLba >= 0) {
      EXPECT_EQ(first == 0, c.zeroLba == 1) << c.name;
    }
    EXPECT_EQ(run.console, "LBA: " + std::to_string(first) + " Size: " + std::to_string(c.size) + "\r\n")
        << c.name;
    EXPECT_TRUE(run.reads.empty() || run.reads.back().sector != first) << c.name;
    for (const Playback::Frame& f : run.frames) ASSERT_FALSE(f.playing) << c.name << ": output never started";
    EXPECT_EQ(heapFree(), heapSize()) << c.name;
  }
}

TEST_F(PlayRaw, AllocationFailureReleasesWhatWasObtained) {
  const struct {
    uint32_t filler;   // taken before playRAW
    const char* transcript;
  } cases[] = {{5000, "Out of memory.\r\nOut of memory.\r\nCan't allocate play buffer.\r\n"},
               {4000, "Out of memory.\r\nCan't allocate play buffer.\r\n"}};
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(mount());
    void* filler = fw::malloc(c.filler);
    ASSERT_NE(filler, nullptr);
    fp.size = 12345;   // file_fopen would overwrite it
    const Playback run = play("SIGNED.RAW");
    EXPECT_EQ(run.console, c.transcript);
    EXPECT_EQ(fp.size, 12345u) << "the file was never opened";
    EXPECT_TRUE(run.reads.empty());
    for (const Playback::Frame& f : run.frames) ASSERT_FALSE(f.playing);
    fw::free(filler);
    EXPECT_EQ(heapFree(), heapSize());
  }
}

TEST_F(PlayRaw, UnopenableFileIsSkippedSilently) {
  ASSERT_NO_FATAL_FAILURE(mount());
  const Playback run = play("GONE.RAW");
  EXPECT_EQ(run.console, "");
  EXPECT_TRUE(run.frames.empty() || !run.frames.back().playing);
  EXPECT_EQ(heapFree(), heapSize());
}

TEST_F(PlayRaw, ClearsAStaleStopRequestAtTheStart) {
  ASSERT_NO_FATAL_FAILURE(mount());
  bExit = 1;
  const Playback run = play("SIX.RAW");
  EXPECT_EQ(run.battReads, 2u);
}

}  // namespace
