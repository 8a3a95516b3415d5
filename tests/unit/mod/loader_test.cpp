// Loading: pattern count, sample table, console lines, clean-up and failures.
#include <cstring>

#include "tests/unit/mod/fixture.h"

#include <algorithm>

#include "firmware/memory/heap.h"
#include "tools/common/modheap.h"

namespace {

// The tests check the loader at two levels. Pattern count and sample headers are read from a
// 1084-byte header that image() fills by hand: song length at 950, order list from 952, and the
// first sample's length in words, high byte first, at 42. The other playback tests run playMOD on
// a module written by modgen. As playMOD releases its blocks before it returns, an idle hook looks
// at the samples during playback and leaves its findings in file-level variables, which must be
// reset before each playback. Two tests also hold the player's placement against planModHeap.
std::vector<uint8_t> image(int songLength, std::vector<uint8_t> orders, uint32_t sampleWords) {
  std::vector<uint8_t> h(1084, 0);
  h[950] = static_cast<uint8_t>(songLength);
  for (size_t i = 0; i < orders.size(); ++i) h[952 + i] = orders[i];
  h[20 + 22] = static_cast<uint8_t>(sampleWords >> 8);
  h[20 + 23] = static_cast<uint8_t>(sampleWords);
  return h;
}

TEST(Loader, PatternCount) {
  const struct {
    const char* what;
    int songLength;
    std::vector<uint8_t> orders;
    uint32_t patternsInFile;
    uint32_t count;
  } cases[] = {
      {"entries beyond the song hold their patterns", 3, {0, 5, 2, 9}, 10, 10},
      {"a file that stores only what the song uses", 3, {0, 5, 2, 9}, 6, 6},
      {"song length 0", 0, {3, 4}, 5, 0},
      {"song length above 128 counts 128 entries", 200, {0, 1, 2}, 2, 3},
      {"too short for all: first entries", 1, {0, 1}, 1, 1},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> h = image(c.songLength, c.orders, 50);
    // The size decides which order entries count. With ten patterns the file has 11,424 bytes,
    // room for the highest entry, 9. With six it has 7,328, so only the song's first three entries
    // count, and the highest of them is 5.
    const uint32_t size = 1084 + c.patternsInFile * 1024 + 100;
    EXPECT_EQ(fw::modCountPatterns(h.data(), 1084, size), c.count) << c.what;
  }
  // The order list has 128 entries, so a longer song length is cut to that.
  EXPECT_EQ(fw::modSongLength(image(200, {}, 0).data()), 128u);
}

TEST(Loader, SampleHeaders) {
  const struct {
    uint32_t words, loopStartWords, loopWords;
    // Lengths and loop points are doubled from words to bytes: 0x1234 words are 9320 bytes. A loop
    // of 0 or 1 words means no loop and clears both ends; start 10 with 2 words gives 20 to 24.
    uint32_t length, loopStart, loopEnd;
  } cases[] = {
      {0x1234, 0, 0, 9320, 0, 0}, {100, 5, 1, 200, 0, 0}, {100, 10, 2, 200, 20, 24}, {100, 3, 0, 200, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> h = image(1, {0}, c.words);
    // Neither value is brought into range on reading: 0x17 does not fit a nibble and 70 is above
    // the volume limit of 64.
    h[20 + 24] = 0x17;
    h[20 + 25] = 70;
    h[20 + 26] = static_cast<uint8_t>(c.loopStartWords >> 8);
    h[20 + 27] = static_cast<uint8_t>(c.loopStartWords);
    h[20 + 28] = static_cast<uint8_t>(c.loopWords >> 8);
    h[20 + 29] = static_cast<uint8_t>(c.loopWords);
    fw::modReadSampleHeader(h.data(), 0);
    EXPECT_EQ(fw::sample[0].iLength, c.length);
    EXPECT_EQ(fw::sample[0].iLoopStart, c.loopStart);
    EXPECT_EQ(fw::sample[0].iLoopEnd, c.loopEnd);
    EXPECT_EQ(fw::sample[0].iFinetune, 0x17) << "stored as in the file";
    EXPECT_EQ(fw::sample[0].iVolume, 70);
  }
}

// Checks the loaded samples while the module plays.
std::vector<std::vector<int8_t>> expectedData;
bool dataChecked = false;
void checkSamples() {
  // The hook can run many times in one playback; the first call is enough. The flag also tells the
  // test afterwards that the hook ran at all.
  if (dataChecked) return;
  dataChecked = true;
  for (size_t i = 0; i < expectedData.size(); ++i) {
    const fw::SampleInfo& s = fw::sample[i];
    // An empty entry stands for a sample that must hold no block, because it has no data or
    // because it streams.
    if (expectedData[i].empty()) {
      EXPECT_EQ(s.pData, nullptr) << "sample " << i + 1;
      continue;
    }
    ASSERT_NE(s.pData, nullptr) << "sample " << i + 1;
    EXPECT_EQ(0, std::memcmp(s.pData, expectedData[i].data(), expectedData[i].size())) << "sample " << i + 1;
  }
}

// Plays a module while the hook compares its samples with `expected`, whose entry 0 is sample 1.
// The expectations and the flag must be set before playMOD, since the hook reads them during the
// call. The frame limit of 2000 stays set afterwards.
void playOnce(const modgen::Module& m, std::vector<std::vector<int8_t>> expected) {
  expectedData = std::move(expected);
  dataChecked = false;
  modhost::setFile(modgen::write(m));
  modhost::setIdleHook(checkSamples);
  modhost::setFrameLimit(2000);
  modhost::resetCapture();
  fw::playMOD("TEST.MOD");
  modhost::setIdleHook(nullptr);
}

void expectHeapEmpty() {
  ASSERT_NE(fw::pHeapBegin, nullptr);
  // The first header must read 5120 with the used bit clear: one free block over the whole heap.
  // Any block left behind would make it smaller.
  EXPECT_EQ(*fw::pHeapBegin, 5120);
  EXPECT_EQ(fw::pFreeHeap, fw::pHeapBegin);
  for (const fw::SampleInfo& s : fw::sample) EXPECT_EQ(s.pData, nullptr);
  EXPECT_EQ(fw::Pattern, nullptr);
}

TEST(Loader, PlaysAndReleasesEverything) {
  modgen::Module m;
  m.title = "A title of twenty ch";
  m.orders = {0, 5, 2, 9};
  // Order entry 9 lies beyond the song and the file holds only six patterns, so the count must
  // come out as 6, not 10.
  m.songLength = 3;
  m.patterns.resize(6);
  m.samples[1].data = modgen::saw(100, 10);  // sample 1 empty: sample 2's data follows the patterns
  m.samples[3].data = modgen::square(40, 8);
  playOnce(m, {{}, m.samples[1].data, {}, m.samples[3].data});
  EXPECT_TRUE(dataChecked);
  const std::string& text = modhost::console();
  EXPECT_NE(text.find("Title: [A title of twenty c] Type: [M.K.]\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Num Patterns: 6 Num Orders: 3\r\n"), std::string::npos) << text;
  // The pointers are file offsets in hex: 43C is 1084, the end of the header, and 1C3C is 7228,
  // six patterns of 1024 bytes further on.
  EXPECT_NE(text.find("PatternPtr: 43C SamplePtr: 1C3C\r\n"), std::string::npos) << text;
  EXPECT_LT(text.find("[audioStart]"), text.find("[audioStop]"));
  EXPECT_LT(text.find("[audioStop]"), text.find("Closing...\r\n"));
  expectHeapEmpty();
}

TEST(Loader, OpenFailurePrintsNothingAndGivesEverythingBack) {
  modhost::setOpenFails(true);
  playOnce(modtest::oneNote(), {});
  // The setting is global and would make the later tests' files fail to open too.
  modhost::setOpenFails(false);
  EXPECT_EQ(modhost::console(), "");
  // Playback never began, so the hook must not have run.
  EXPECT_FALSE(dataChecked);
  expectHeapEmpty();
}

TEST(Loader, ASampleWithoutABlockStreamsAndLaterOnesStayInPlace) {
  // 3100 bytes are more than the 3066 that a single sample can have beside the pattern buffer.
  modgen::Module m = modtest::oneNote(modgen::square(3100, 16));
  m.samples[1].data = modgen::saw(200, 20);
  modtest::put(m, 0, 0, 428, 1);
  modtest::put(m, 0, 1, 428, 2);
  // The second sample's data must still match, which holds only if the loader skips the first
  // one's bytes in the file.
  playOnce(m, {{}, m.samples[1].data});
  EXPECT_TRUE(dataChecked);
  EXPECT_NE(modhost::console().find("Streaming 1 samples from the card.\r\n"), std::string::npos)
      << modhost::console();
  // The loader must find out that the sample does not fit without a failing malloc, which would
  // print this.
  EXPECT_EQ(modhost::console().find("Out of memory."), std::string::npos);
  expectHeapEmpty();
}

// Which samples hold a block, and whether the pattern buffer does, while the module plays.
std::vector<uint32_t> blocksHeld;
bool patternHeld = false;
void notePlacement() {
  // The closing 0 makes the list non-empty even when no sample has a block, so later calls leave
  // the first finding alone.
  if (!blocksHeld.empty()) return;
  for (uint32_t i = 0; i < fw::kModNumSamples; ++i)
    if (fw::sample[i].pData != nullptr) blocksHeld.push_back(i + 1);
  blocksHeld.push_back(0);  // marks the hook as run
  patternHeld = fw::Pattern != nullptr;
}

// A sample whose block would leave no room for the pattern buffer (and, once
// some sample streams, the windows) gets none; later samples that fit get
// theirs and the song plays all its rows. The tools' plan places exactly the
// blocks the player takes.
TEST(Loader, SamplesLeaveRoomForThePatternBuffer) {
  const struct {
    const char* what;
    std::vector<uint32_t> lengths;  // samples 1.. in bytes
    int songLength;
    std::vector<uint32_t> placed;   // sample numbers with a block
    // What the plan reports: false as soon as one sample gets no block, even if later ones do.
    bool fits;
  } cases[] = {
      {"fills the heap exactly", {1978}, 1, {1}, true},
      {"one word too big beside the header image, which goes back", {1980}, 1, {1}, true},
      {"fills the heap without the header image", {3066}, 1, {1}, true},
      {"one word too big even without it", {3068}, 1, {}, false},
      {"later samples that fit get theirs", {200, 2900, 300, 400}, 1, {1, 3, 4}, false},
      {"a sample that would crowd out the windows streams", {200, 2900, 300, 2000}, 1, {1, 3}, false},
      {"no rows: no pattern buffer to keep room for", {2900}, 0, {1}, true},
  };
  for (const auto& c : cases) {
    modgen::Module m = modtest::oneNote({}, false);
    m.songLength = c.songLength;
    for (size_t i = 0; i < c.lengths.size(); ++i) m.samples[i].data = modgen::square(c.lengths[i], 8);
    const std::vector<uint8_t> bytes = modgen::write(m);
    blocksHeld.clear();
    modhost::setFile(bytes);
    modhost::setIdleHook(notePlacement);
    // 0 lifts the limit, so the song runs to its end and all its rows can be counted.
    modhost::setFrameLimit(0);
    modhost::resetCapture();
    fw::playMOD("TEST.MOD");
    modhost::setIdleHook(nullptr);

    ASSERT_FALSE(blocksHeld.empty()) << c.what;
    // Drops the hook's closing 0, leaving only sample numbers to compare.
    blocksHeld.pop_back();
    EXPECT_EQ(blocksHeld, c.placed) << c.what;
    EXPECT_EQ(patternHeld, c.songLength != 0) << c.what;
    // Six ticks of 882 frames make a row of 5,292, so 64 rows are 338,688.
    const size_t rowFrames = 6 * 882;
    if (c.songLength != 0) {
      EXPECT_GT(modhost::sent().size(), 64 * rowFrames) << c.what << ": all 64 rows play";
    }
    expectHeapEmpty();

    const tools::HeapPlan plan = tools::planModHeap(bytes.data(), bytes.size());
    std::vector<uint32_t> planned;
    for (const tools::HeapBlock& b : plan.blocks)
      if (b.number != 0 && b.placed) planned.push_back(b.number);
    EXPECT_EQ(planned, c.placed) << c.what << ": the tools' plan";
    EXPECT_EQ(plan.fits, c.fits) << c.what;
  }
}

// When some sample must stream, the samples whose streaming would cost the
// most card reads per heap byte take the blocks, as long as a block saves
// more than it costs the others by shrinking their windows. The player takes
// the blocks and windows the tools' plan lists.
TEST(Loader, SamplesThatWouldCostTheMostToStreamTakeTheBlocks) {
  struct Smp {
    uint32_t length, loopStart, loopLength;  // bytes; loop 0: one-shot
  };
  const struct {
    const char* what;
    std::vector<Smp> samples;
    std::vector<uint32_t> placed;
    // Payload bytes of one window. The sample blocks and four windows share 3068 bytes, headers
    // included. In the first case sample 3 takes 66, and a quarter of the remaining 3002 is 750 in
    // even bytes, or 748 without the header. In the last case two blocks of 1002 leave 1064, which
    // gives 266 and 264.
    uint32_t window;
  } cases[] = {
      {"a short loop before a larger one-shot", {{1900, 0, 0}, {3000, 0, 0}, {64, 32, 32}}, {3}, 748},
      {"a one-shot whose block would leave windows below a card block streams", {{1500, 0, 0}, {3000, 0, 0}}, {}, 764},
      {"short one-shots while the windows still hold a block and a refill",
       {{3000, 0, 0}, {100, 0, 0}, {100, 0, 0}, {100, 0, 0}}, {2, 3, 4}, 688},
      {"equal one-shots: the first ones, until the smaller windows cost more",
       {{3000, 0, 0}, {300, 0, 0}, {300, 0, 0}, {300, 0, 0}, {300, 0, 0}, {300, 0, 0}}, {2, 3, 4}, 538},
      {"long loops are worth the smallest windows", {{3000, 0, 0}, {1000, 0, 1000}, {1000, 0, 1000}}, {2, 3}, 264},
  };
  for (const auto& c : cases) {
    modgen::Module m = modtest::oneNote({}, false);
    for (size_t i = 0; i < c.samples.size(); ++i) {
      m.samples[i].data = modgen::square(c.samples[i].length, 8);
      m.samples[i].loopStart = c.samples[i].loopStart;
      m.samples[i].loopLength = c.samples[i].loopLength;
    }
    const std::vector<uint8_t> bytes = modgen::write(m);
    blocksHeld.clear();
    modhost::setFile(bytes);
    modhost::setIdleHook(notePlacement);
    // One row is enough, as the placement is settled before playback starts.
    modhost::setFrameLimit(6 * 882);
    modhost::resetCapture();
    fw::playMOD("TEST.MOD");
    modhost::setIdleHook(nullptr);
    modhost::setFrameLimit(0);

    ASSERT_FALSE(blocksHeld.empty()) << c.what;
    blocksHeld.pop_back();
    EXPECT_EQ(blocksHeld, c.placed) << c.what;
    EXPECT_EQ(fw::iWindowBytes, c.window) << c.what;
    // The largest step a streamed sample may take follows from the window size, so it must belong
    // to the window in use here.
    EXPECT_EQ(fw::iStreamStepMost, fw::modStreamStepMost(c.window)) << c.what;
    expectHeapEmpty();

    const tools::HeapPlan plan = tools::planModHeap(bytes.data(), bytes.size());
    std::vector<uint32_t> planned;
    for (const tools::HeapBlock& b : plan.blocks) {
      if (b.number != 0 && b.placed) planned.push_back(b.number);
      if (std::string(b.what) == "window") {
        // The plan counts the 2-byte heap header, the player's figure does not.
        EXPECT_EQ(b.bytes, c.window + 2) << c.what << ": the tools' window";
      }
    }
    EXPECT_EQ(planned, c.placed) << c.what << ": the tools' plan";
    EXPECT_TRUE(plan.streams) << c.what;
  }
}

}  // namespace

namespace {

// The frames of one playback of `bytes`, up to `limit`.
std::vector<int16_t> playBytes(std::vector<uint8_t> bytes, uint64_t limit) {
  modhost::setFile(std::move(bytes));
  modhost::setFrameLimit(limit);
  modhost::resetCapture();
  fw::playMOD("TEST.MOD");
  modhost::setFrameLimit(0);
  // Returned as a copy, so it survives the next playback, which clears the capture.
  return modhost::sent();
}

bool allSilent(const std::vector<int16_t>& frames) {
  // Both values count as silence. An empty capture passes as well.
  return std::all_of(frames.begin(), frames.end(), [](int16_t v) { return v == 0 || v == 31; });
}

// A file that ends before its samples' data (or inside its pattern) plays
// zeros there, not the bytes a module before it left in the heap.
TEST(Loader, BytesPastTheFilesEndAreSilence) {
  modgen::Module loud = modtest::oneNote(modgen::square(1800, 16));
  modtest::put(loud, 0, 0, 214, 1, 0xC, 64);
  const std::vector<uint8_t> whole = modgen::write(loud);
  const struct {
    const char* what;
    size_t keep;
  } cases[] = {
      {"header and pattern only", 1084 + 1024},
      {"inside the pattern, after the first row", 1084 + 16 + 4},
  };
  for (const auto& c : cases) {
    // Row 0 is kept, so the note starts on the sample whose data are missing.
    ASSERT_FALSE(allSilent(playBytes(whole, 20000))) << "the module before it sounds";
    // The shorter cut keeps 1104 bytes: the header, row 0 with four cells of 4 bytes, and one cell
    // of row 1.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.keep));
    EXPECT_TRUE(allSilent(playBytes(cut, 20000))) << c.what;
  }
}

// Order entry 0 naming pattern 255 reads that pattern: no pattern number is
// taken for "none".
TEST(Loader, PatternTwoHundredFiftyFiveAtOrderZeroIsRead) {
  modgen::Module m = modtest::oneNote();
  m.orders = {255};
  m.patterns.resize(256);
  // The other patterns stay empty, so period 320 and speed 2 can only have come from pattern 255.
  modtest::put(m, 0, 0, 320, 1, 0xF, 2, 255);
  modtest::load(m);
  modtest::toFirstRow();
  EXPECT_EQ(fw::iPattern, 255);
  EXPECT_EQ(fw::Channel[0].iPeriod, 320);
  EXPECT_EQ(fw::iTempoPeriod, 2) << "its F02";
  EXPECT_TRUE(modtest::playing(0));
}

}  // namespace
