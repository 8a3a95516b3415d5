// doIdle's DAC refresh, button rules, key table and trims, poll by poll, on
// the chip and board models: buttons pressed on the board, keys typed into
// the UART, the DAC's own register writes, TIMER2 counting the bit clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "firmware/app/controls.h"
#include "firmware/audio/audio.h"
#include "firmware/board/pins.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/mod/music.h"
#include "firmware/mod/tracker.h"
#include "firmware/player/idle.h"
#include "firmware/player/stop.h"
#include "firmware/storage/ssp.h"
#include "tests/unit/audio/rig.h"

namespace {

using namespace fw;
using namespace fw::chip;
namespace b = fw::board;
using sim::Button;

constexpr sim::Cycle kFrame = 1536;
// Presses are laid down ahead in chunks; a poll never lasts the margin.
constexpr sim::Cycle kPressChunk = 4'000'000;
constexpr sim::Cycle kPressMargin = 400'000;

uint16_t ring[512];

class Controls : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  // The player as it idles during playback: clocks aligned, the card kit's
  // SSP, DAC_ISR on a silent ring, the controls' state as after a release.
  void start(int batteryRaw = -1) {
    held.reset();
    masterVolume = 25;
    filterFlags = 0;
    rig::Boot how;
    how.batteryRaw = batteryRaw;
    rig::boot(how);
    sspWakeUpSetup();
    sspSelectCard();
    sspFastClock();
    sim::port::advance(4 * kFrame);
    ASSERT_EQ(read(TIMER2.CR2) & 0xFFFF, FRAME_ALIGNED_CAPTURE);
    audioRing.audioBuffer = ring;
    audioRing.audioSize = 512;
    setVector(VICVectAddr3, DAC_ISR);
    DACDirty = 0;
    bExit = 0;
    iBtn1 = iBtn4 = 0;
    iBtn2 = iBtn3 = 1;
    consoleFrom = rig::console().size();
    dacFrom = dac().writes().size();
  }
  void TearDown() override { audioRing.audioBuffer = nullptr; }

  static const sim::Pcm1770& dac() { return sim::port::system().dac(); }
  std::string printed() { return rig::console().substr(consoleFrom); }
  // The control words the DAC decoded since start().
  std::vector<uint16_t> dacWords() const {
    std::vector<uint16_t> out;
    for (size_t i = dacFrom; i < dac().writes().size(); ++i)
      out.push_back(static_cast<uint16_t>(dac().writes()[i].reg << 8 | dac().writes()[i].value));
    return out;
  }

  // Holds `button` (and only it) from now until release().
  void press(Button button) {
    release();
    held = Held{button, sim::port::now()};
  }
  // The button comes up before the next poll.
  void release() {
    if (held && sim::port::now() < held->end) sim::port::advance(held->end - sim::port::now());
    held.reset();
  }
  void polls(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      if (held && sim::port::now() + kPressMargin >= held->end) {
        sim::port::system().press(held->button, held->end, held->end + kPressChunk);
        held->end += kPressChunk;
      }
      doIdle();
    }
  }
  // Types one key and polls until the controls have taken it.
  void key(char k) { ASSERT_LT(rig::typeKey(k), 100000u) << k; }

  // Stops the system clock while the bit clock pin is high: TIMER2 holds its
  // count and the console stays open.
  void freezeClocks() {
    while (!(read(FIOPIN) & b::BIT_CLOCK.mask())) sim::port::advance(4);
    write(TIMER3.TCR, 0);
    ASSERT_TRUE(read(FIOPIN) & b::BIT_CLOCK.mask());
  }
  // Moves the frame clock `counts` off the divider's frame; returns CR2 once
  // it has captured the new phase.
  uint32_t misalign(int counts) {
    write(TIMER2.TC, (read(TIMER2.TC) + 64 + counts) % 64);
    sim::port::advance(3 * kFrame);
    const uint32_t cr2 = read(TIMER2.CR2) & 0xFFFF;
    EXPECT_NE(cr2, FRAME_ALIGNED_CAPTURE);
    return cr2;
  }

  struct Held {
    Button button;
    sim::Cycle end;
  };
  std::optional<Held> held;
  size_t consoleFrom = 0, dacFrom = 0;
};

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Controls, NextButtonActsOnceOnPoll10001OfAPress) {
  press(Button::Next);
  polls(10000);
  EXPECT_EQ(bExit, 0);
  polls(1);
  EXPECT_EQ(bExit, 1);
  bExit = 0;
  polls(50000);
  EXPECT_EQ(bExit, 0) << "held on: nothing more";
  release();
  polls(1);
  press(Button::Next);
  polls(10000);
  EXPECT_EQ(bExit, 0);
  polls(1);
  EXPECT_EQ(bExit, 1) << "a new press starts over";
}

TEST_F(Controls, PauseButtonTogglesOncePerPress) {
  press(Button::Pause);
  polls(10000);
  EXPECT_EQ(printed(), "");
  polls(30000);
  EXPECT_EQ(printed(), "[audioPause]\r\n");
  EXPECT_EQ(vector(VICVectAddr3), &DAC_Silent_ISR);
  release();
  polls(3);
  press(Button::Pause);
  polls(10001);
  EXPECT_EQ(printed(), "[audioPause]\r\n[audioResume]\r\n");
  EXPECT_EQ(vector(VICVectAddr3), &DAC_ISR);
}

struct RepeatCase {
  const char* what;
  Button button;
  uint8_t startVolume;
  int32_t counterAtPress;
  int step;
  std::vector<uint32_t> steps;
};

TEST_F(Controls, VolumeButtonsRepeatAfter10000ThenEvery100000And10000) {
  const RepeatCase cases[] = {
      {"down", Button::Down, 63, 1, -1, {10000, 110000, 120000, 220000, 230000}},
      {"up", Button::Up, 0, 1, +1, {10000, 110000, 120000, 220000, 230000}},
      {"down, never released", Button::Down, 63, 0, -1, {10001, 110001, 120001}},
  };
  for (const RepeatCase& c : cases) {
    start();
    masterVolume = c.startVolume;
    iBtn2 = iBtn3 = c.counterAtPress;
    press(c.button);
    std::vector<uint32_t> seen;
    const uint32_t total = c.steps.back() + 5000;
    for (uint32_t poll = 1; poll <= total; ++poll) {
      const uint8_t before = masterVolume;
      polls(1);
      if (masterVolume != before) {
        EXPECT_EQ(masterVolume - before, c.step) << c.what;
        seen.push_back(poll);
      }
    }
    EXPECT_EQ(seen, c.steps) << c.what;
    // Each step reached the DAC on the next poll: both channels' levels.
    EXPECT_EQ(dac().level(0), masterVolume) << c.what;
    EXPECT_EQ(dac().level(1), masterVolume) << c.what;
  }
}

TEST_F(Controls, VolumeStopsAtItsLimitsWithoutDirtyingTheDac) {
  struct Case {
    uint8_t volume;
    void (*change)();
    uint8_t after;
    uint8_t dirty;
  } cases[] = {
      {63, volumeUp, 63, 0}, {62, volumeUp, 63, 1}, {0, volumeDown, 0, 0}, {1, volumeDown, 0, 1},
  };
  for (const Case& c : cases) {
    masterVolume = c.volume;
    DACDirty = 0;
    c.change();
    EXPECT_EQ(masterVolume, c.after) << int(c.volume);
    EXPECT_EQ(DACDirty, c.dirty) << int(c.volume);
  }
}

// The SSP in the states a card transfer leaves it in, made on the model at
// a slow bit rate so that each lasts through the poll.
TEST_F(Controls, RefreshWaitsForAnIdleSsp) {
  DACDirty = 1;
  masterVolume = 40;
  filterFlags = 0x80 | 0x20 | 0x10 | 0x08;
  write(SSPCPSR, 254);
  write(SSPCR0, 0xFF07);
  const struct {
    const char* what;
    unsigned queue;   // bytes written before the poll
    bool settle;      // let them all go out first
    uint32_t status;  // SSPSR & (TFE | TNF | RNE | BSY) as the poll finds it
  } states[] = {
      {"last byte shifting", 1, false, SSPSR_TFE | SSPSR_TNF | SSPSR_BSY},
      {"echo unread", 0, true, SSPSR_TFE | SSPSR_TNF | SSPSR_RNE},
      {"bytes queued", 3, false, SSPSR_TNF | SSPSR_RNE | SSPSR_BSY},
      {"transmit FIFO full", 8, false, SSPSR_RNE | SSPSR_BSY},
  };
  constexpr uint32_t kSeen = SSPSR_TFE | SSPSR_TNF | SSPSR_RNE | SSPSR_BSY;
  for (const auto& s : states) {
    for (unsigned i = 0; i < s.queue; ++i) write(SSPDR, 0xFF);
    while (s.settle && (read(SSPSR) & SSPSR_BSY)) sim::port::advance(10000);
    ASSERT_EQ(read(SSPSR) & kSeen, s.status) << s.what;
    polls(1);
    EXPECT_EQ(read(SSPSR) & kSeen, s.status) << s.what << ": still so after the poll";
    EXPECT_TRUE(dacWords().empty()) << s.what;
    EXPECT_EQ(DACDirty, 1) << s.what;
  }
  write(SSPCPSR, 2);
  write(SSPCR0, 0x0007);
  while (read(SSPSR) & SSPSR_BSY) sim::port::advance(10000);
  while (read(SSPSR) & SSPSR_RNE) (void)read(SSPDR);
  polls(1);
  EXPECT_EQ(dacWords(), (std::vector<uint16_t>{0x0128, 0x0228, 0x03BD}));
  EXPECT_EQ(DACDirty, 0);
  polls(5);
  EXPECT_EQ(dacWords().size(), 3u) << "nothing more once clean";
}

struct KeyCase {
  char key;
  const char* output;
  uint8_t volume;
  uint8_t flags;
  int32_t exit;
};

TEST_F(Controls, EveryKeyOfTheTable) {
  const KeyCase cases[] = {
      {'n', "", 25, 0, 1},
      {'m', "", 25, 0, 1},
      {'M', "", 25, 0, 1},
      {'q', "Oversample: On\r\n", 25, 0x80, 0},
      {'w', "Invert: On\r\n", 25, 0x20, 0},
      {'e', "AMIX: On\r\n", 25, 0x10, 0},
      {'r', "Digital De-emphasis: On\r\n", 25, 0x08, 0},
      {'+', "", 26, 0, 0},
      {'=', "", 26, 0, 0},
      {'-', "", 24, 0, 0},
      {'_', "", 24, 0, 0},
      {'p', "[audioPause]\r\n", 25, 0, 0},
      {' ', "T2TC: 17 CAP2.2: 63 MR1: 32 MR3: 63 Vol: 25\r\n", 25, 0, 0},
      {'z', "", 25, 0, 0},   // aligned: no trim
      {'x', "", 25, 0, 0},
      {'N', "", 25, 0, 0},   // keys are case-sensitive
      {'a', "Mix: all channels\r\n", 25, 0, 0},
      {'t', "Effects: tracker\r\n", 25, 0, 0},
      {'k', "", 25, 0, 0},
  };
  for (const KeyCase& c : cases) {
    SetFullMix(false);
    SetTrackerEffects(false);
    start();
    freezeClocks();
    write(TIMER2.TC, 17);
    rig::Trace trace;
    key(c.key);
    trace.keep = false;
    EXPECT_EQ(printed(), c.output) << c.key;
    EXPECT_EQ(masterVolume, c.volume) << c.key;
    EXPECT_EQ(filterFlags, c.flags) << c.key;
    EXPECT_EQ(bExit, c.exit) << c.key;
    EXPECT_EQ(DACDirty, c.volume != 25 || c.flags != 0) << c.key;
    EXPECT_TRUE(trace.writesTo(TIMER2.TC.addr).empty()) << c.key;
    EXPECT_EQ(vector(VICVectAddr3), c.key == 'p' ? &DAC_Silent_ISR : &DAC_ISR) << c.key;
    EXPECT_EQ(bFullMix, c.key == 'a') << c.key;
    EXPECT_EQ(bTrackerEffects, c.key == 't') << c.key;
  }
  SetFullMix(false);
  SetTrackerEffects(false);
}

TEST_F(Controls, OptionKeyTwiceRestoresTheFlagsAndTheRegisterWord) {
  key('q');
  polls(1);
  key('q');
  polls(1);
  EXPECT_EQ(printed(), "Oversample: On\r\nOversample: Off\r\n");
  EXPECT_EQ(filterFlags, 0);
  const std::vector<uint16_t> words = dacWords();
  ASSERT_EQ(words.size(), 6u);
  EXPECT_EQ(words[2], 0x0385);
  EXPECT_EQ(words[5], 0x0305);
  EXPECT_EQ(dac().reg(3), 0x05u);
}

TEST_F(Controls, BatteryKeyPrintsTheReadingInHex) {
  start(1023);   // full scale on AD0.7
  rig::Trace trace;
  key('b');
  trace.keep = false;
  EXPECT_EQ(printed(), "Batt: FFC0\r\n");
  EXPECT_EQ(trace.writesTo(AD0CR.addr), (std::vector<uint32_t>{0x01200F80, 0}));
}

// The converter loses its conversion the moment it starts (as if powered
// down under it): readBatt polls its bound, then takes the data register.
TEST_F(Controls, ReadBattGivesUpOnAConverterThatNeverFinishes) {
  start(0x49);
  ASSERT_EQ(readBatt(), 0x1240u) << "a good conversion first";
  rig::Trace trace;
  trace.hook = [](const rig::Access& a) {
    if (a.write && a.addr == AD0CR.addr && a.value != 0)
      sim::port::system().chip().adc().write(0, 4, 0, a.at);
  };
  EXPECT_EQ(readBatt(), 0x1240u);
  EXPECT_EQ(trace.readsOf(AD0STAT.addr), ADC_WAIT_POLLS);
}

// Over many polls with the bit clock running: the UART is looked at on
// exactly the polls whose second pin read found P0.28 high, and the typed
// key acts on the first of them.
TEST_F(Controls, ConsoleIsReadOnlyWhileTheBitClockPinIsHigh) {
  sim::port::system().consoleInput("n", sim::port::now());
  while (!(read(U0LSR) & ULSR_RDR)) sim::port::advance(64);
  rig::Trace trace;
  unsigned openPolls = 0, closedPolls = 0, firstOpen = 0;
  for (unsigned poll = 1; poll <= 400; ++poll) {
    const size_t from = trace.log().size();
    const int32_t exitBefore = bExit;
    doIdle();
    std::vector<uint32_t> pins;
    size_t uartReads = 0;
    for (size_t i = from; i < trace.log().size(); ++i) {
      const rig::Access& a = trace.log()[i];
      if (!a.write && a.addr == FIOPIN.addr) pins.push_back(a.value);
      if (!a.write && a.addr == U0LSR.addr) ++uartReads;
    }
    ASSERT_EQ(pins.size(), 2u) << poll;
    const bool open = pins[1] & b::BIT_CLOCK.mask();
    EXPECT_EQ(uartReads, open ? 1u : 0u) << "poll " << poll;
    if (open && !firstOpen) firstOpen = poll;
    (open ? openPolls : closedPolls)++;
    EXPECT_EQ(bExit != exitBefore, poll == firstOpen) << "poll " << poll;
  }
  EXPECT_GT(openPolls, 20u);
  EXPECT_GT(closedPolls, 20u);
  EXPECT_GT(firstOpen, 0u);
}

// Trims on the running clocks: the count is read until it is in the
// window (1..4 for -1, 0..4 for +1), then moved by one from a fresh read;
// the status line gives the counts read; CR2 follows the trim.
TEST_F(Controls, TrimsWaitForTheCountWindowAndMoveTheCapture) {
  const struct {
    char key;
    int offset;   // frame clock moved off by this many counts first
    int step;
  } cases[] = {{'z', -10, -1}, {'x', -3, +1}, {'z', 20, -1}, {'x', -30, +1}};
  unsigned moved = 0;
  for (const auto& c : cases) {
    start();
    uint32_t cr2 = misalign(c.offset);
    rig::Trace trace;
    key(c.key);
    trace.keep = false;
    const auto& log = trace.log();
    std::vector<uint32_t> counts;
    size_t written = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
      if (log[i].addr != TIMER2.TC.addr) continue;
      if (log[i].write) {
        ASSERT_EQ(written, log.size()) << c.key << ": one write";
        written = counts.size();
        EXPECT_EQ(log[i].value, (counts.back() + 64 + c.step) % 64) << c.key;
      } else {
        counts.push_back(log[i].value & 0xFFFF);
      }
    }
    ASSERT_LT(written, counts.size()) << c.key << ": never trimmed";
    size_t cr2Read = log.size();
    for (size_t i = 0; i < log.size(); ++i)
      if (!log[i].write && log[i].addr == TIMER2.CR2.addr) cr2Read = i;
    ASSERT_LT(cr2Read, log.size());
    EXPECT_EQ(log[cr2Read].value & 0xFFFF, cr2) << c.key << ": the capture is far from the window";
    ASSERT_GE(written, 2u);
    const uint32_t low = c.step < 0 ? 1 : 0;
    for (size_t k = 0; k + 2 < written; ++k)
      EXPECT_TRUE(counts[k] < low || counts[k] > 4) << c.key << " read " << k << ": " << counts[k];
    EXPECT_GE(counts[written - 2], low) << c.key;
    EXPECT_LE(counts[written - 2], 4u) << c.key;
    EXPECT_EQ(counts.size(), written + 1) << c.key << ": one more for the status line";
    EXPECT_EQ(printed(), "T2TC: " + std::to_string(counts.back()) + " CAP2.2: " + std::to_string(cr2) +
                             " MR1: 32 MR3: 63\r\n")
        << c.key;
    // A bit-clock edge between the fresh read and the write cancels the
    // trim; otherwise the capture moves by the step.
    sim::port::advance(3 * kFrame);
    const uint32_t after = read(TIMER2.CR2) & 0xFFFF;
    EXPECT_TRUE(after == (cr2 + 64 + c.step) % 64 || after == cr2) << c.key << ": " << after;
    moved += after != cr2;
  }
  EXPECT_GE(moved, 3u);
}

TEST_F(Controls, TrimKeysBringTheCaptureBackTo63AndThenDoNothing) {
  const uint32_t cr2 = misalign(-3);
  ASSERT_LT(cr2, FRAME_ALIGNED_CAPTURE);
  const char k = 'x';
  unsigned trims = 0;
  uint32_t now = cr2;
  while (now != FRAME_ALIGNED_CAPTURE && trims < 10) {
    key(k);
    sim::port::advance(3 * kFrame);
    ++trims;
    const uint32_t after = read(TIMER2.CR2) & 0xFFFF;
    EXPECT_TRUE(after == now || after == now + 1) << "trim " << trims << ": " << after;
    now = after;
  }
  EXPECT_EQ(now, FRAME_ALIGNED_CAPTURE);
  EXPECT_GE(trims, FRAME_ALIGNED_CAPTURE - cr2);
  EXPECT_LE(trims, FRAME_ALIGNED_CAPTURE - cr2 + 2);
  const size_t lines = occurrences(printed(), "\r\n");
  rig::Trace trace;
  key(k);
  trace.keep = false;
  EXPECT_TRUE(trace.writesTo(TIMER2.TC.addr).empty());
  EXPECT_EQ(occurrences(printed(), "\r\n"), lines);
}

TEST_F(Controls, TrimWithoutABitClockGivesUpAndStillReports) {
  const uint32_t cr2 = misalign(12);
  freezeClocks();
  write(TIMER2.TC, 0);   // outside trim -1's window 1..4 for good
  rig::Trace trace;
  key('z');
  trace.keep = false;
  EXPECT_TRUE(trace.writesTo(TIMER2.TC.addr).empty());
  EXPECT_EQ(trace.readsOf(TIMER2.TC.addr), TRIM_WAIT_POLLS + 1);   // the bounded wait, then the status line
  EXPECT_EQ(printed(), "T2TC: 0 CAP2.2: " + std::to_string(cr2) + " MR1: 32 MR3: 63\r\n");
}

TEST_F(Controls, VolumeButtonsTrimWhenOutOfAlignment) {
  const uint32_t cr2 = misalign(-20);
  rig::Trace trace;
  press(Button::Down);
  polls(10000);
  EXPECT_EQ(masterVolume, 25);
  press(Button::Up);
  polls(10000);
  EXPECT_EQ(masterVolume, 25);
  trace.keep = false;
  // Each trim writes the count it has just read, moved by its step.
  std::vector<int> steps;
  uint32_t count = 0;
  for (const rig::Access& a : trace.log()) {
    if (a.addr != TIMER2.TC.addr) continue;
    if (!a.write) count = a.value & 0xFFFF;
    else steps.push_back(static_cast<int>(a.value) - static_cast<int>(count));
  }
  EXPECT_EQ(steps, (std::vector<int>{-1, +1}));
  EXPECT_TRUE(dacWords().empty()) << "no volume change reached the DAC";
  const std::string out = printed();
  EXPECT_EQ(occurrences(out, " MR1: 32 MR3: 63\r\n"), 2u) << out;
  EXPECT_EQ(out.find("CAP2.2: " + std::to_string(cr2) + " "), out.find("CAP2.2: ")) << out;
}

}  // namespace
