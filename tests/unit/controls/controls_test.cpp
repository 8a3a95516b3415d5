// doIdle's DAC refresh, button rules, key table and trims, poll by poll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/app/board.h"
#include "firmware/app/controls.h"
#include "firmware/audio/audio.h"
#include "firmware/chip/lpc2103.h"
#include "tests/unit/audio/support/fake_console.h"
#include "tests/unit/audio/support/fake_dac.h"
#include "tests/unit/audio/support/fake_port.h"

namespace {

using namespace fw;
using namespace fw::chip;
namespace b = fw::board;

constexpr uint32_t RELEASED = b::BUTTON_MASK;

class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Port& p = fake::reset();
    fake::resetConsole();
    dac = &fake::attachDacControlPort();
    p.pins() = RELEASED | b::DAC_LATCH.mask();
    p.reg(SSPSR) = SSPSR_TFE | SSPSR_TNF;
    p.reg(TIMER2.CR2) = 63;
    p.reg(TIMER2.MR1) = 32;
    p.reg(TIMER2.MR3) = 63;
    p.vectors[VICVectAddr3.addr] = &DAC_ISR;
    masterVolume = 25;
    filterFlags = 0;
    DACDirty = 0;
    bExit = 0;
    iBtn1 = iBtn4 = 0;
    iBtn2 = iBtn3 = 1;   // as after a release
    countWrites.clear();
  }
  void press(uint32_t buttons) { fake::port().pins() = (fake::port().pins() | RELEASED) & ~buttons; }
  void consoleOpen(bool open) {
    if (open) fake::port().pins() |= b::BIT_CLOCK.mask();
    else fake::port().pins() &= ~b::BIT_CLOCK.mask();
  }
  void polls(uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) doIdle();
  }
  // Types one key with the console open and polls once.
  void key(char k) {
    consoleOpen(true);
    fake::console().keys.push_back(k);
    doIdle();
  }
  // TIMER2's count reads these values in turn, then the last for good.
  void scriptCount(std::vector<uint32_t> values) {
    script = std::move(values);
    next = 0;
    fake::port().onRead[TIMER2.TC.addr] = [this]() {
      const uint32_t v = script[next < script.size() ? next : script.size() - 1];
      ++next;
      return v;
    };
    fake::port().onWrite[TIMER2.TC.addr] = [this](uint32_t v) { countWrites.push_back(v); };
  }
  size_t countReads() const { return next; }

  fake::DacControlPort* dac = nullptr;
  std::vector<uint32_t> script;
  size_t next = 0;
  std::vector<uint32_t> countWrites;
};

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(Controls, NextButtonActsOnceOnPoll10001OfAPress) {
  press(b::BTN_NEXT.mask());
  polls(10000);
  EXPECT_EQ(bExit, 0);
  polls(1);
  EXPECT_EQ(bExit, 1);
  bExit = 0;
  polls(50000);
  EXPECT_EQ(bExit, 0) << "held on: nothing more";
  press(0);
  polls(1);
  press(b::BTN_NEXT.mask());
  polls(10000);
  EXPECT_EQ(bExit, 0);
  polls(1);
  EXPECT_EQ(bExit, 1) << "a new press starts over";
}

TEST_F(Controls, PauseButtonTogglesOncePerPress) {
  press(b::BTN_PAUSE.mask());
  polls(10000);
  EXPECT_EQ(fake::console().printed, "");
  polls(30000);
  EXPECT_EQ(fake::console().printed, "[audioPause]\n");
  EXPECT_EQ(fake::port().vectors[VICVectAddr3.addr], &DAC_Silent_ISR);
  press(0);
  polls(3);
  press(b::BTN_PAUSE.mask());
  polls(10001);
  EXPECT_EQ(fake::console().printed, "[audioPause]\n[audioResume]\n");
  EXPECT_EQ(fake::port().vectors[VICVectAddr3.addr], &DAC_ISR);
}


struct RepeatCase {
  const char* what;
  uint32_t button;
  uint8_t startVolume;
  int32_t counterAtPress;
  int step;
  std::vector<uint32_t> steps;
};

TEST_F(Controls, VolumeButtonsRepeatAfter10000ThenEvery100000And10000) {
  const RepeatCase cases[] = {
      {"down", b::BTN_VOL_DOWN.mask(), 63, 1, -1, {10000, 110000, 120000, 220000, 230000}},
      {"up", b::BTN_VOL_UP.mask(), 0, 1, +1, {10000, 110000, 120000, 220000, 230000}},
      {"down, never released", b::BTN_VOL_DOWN.mask(), 63, 0, -1, {10001, 110001, 120001}},
  };
  for (const RepeatCase& c : cases) {
    SetUp();
    masterVolume = c.startVolume;
    iBtn2 = iBtn3 = c.counterAtPress;
    press(c.button);
    std::vector<uint32_t> seen;
    const uint32_t total = c.steps.back() + 5000;
    for (uint32_t poll = 1; poll <= total; ++poll) {
      const uint8_t before = masterVolume;
      doIdle();
      if (masterVolume != before) {
        EXPECT_EQ(masterVolume - before, c.step) << c.what;
        seen.push_back(poll);
      }
    }
    EXPECT_EQ(seen, c.steps) << c.what;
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

TEST_F(Controls, RefreshWaitsForAnIdleSsp) {
  DACDirty = 1;
  masterVolume = 40;
  filterFlags = 0x80 | 0x20 | 0x10 | 0x08;
  const uint32_t busyStates[] = {SSPSR_TFE | SSPSR_BSY, SSPSR_TFE | SSPSR_RNE, 0, SSPSR_TNF};
  for (uint32_t busy : busyStates) {
    fake::port().reg(SSPSR) = busy;
    polls(1);
    EXPECT_TRUE(dac->received.empty()) << "SSPSR " << busy;
    EXPECT_EQ(DACDirty, 1) << "SSPSR " << busy;
  }
  fake::port().reg(SSPSR) = SSPSR_TFE | SSPSR_TNF;
  polls(1);
  EXPECT_EQ(dac->received, (std::vector<uint16_t>{0x0128, 0x0228, 0x03BD}));
  EXPECT_EQ(DACDirty, 0);
  polls(5);
  EXPECT_EQ(dac->received.size(), 3u) << "nothing more once clean";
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
      {'q', "Oversample: On\n", 25, 0x80, 0},
      {'w', "Invert: On\n", 25, 0x20, 0},
      {'e', "AMIX: On\n", 25, 0x10, 0},
      {'r', "Digital De-emphasis: On\n", 25, 0x08, 0},
      {'+', "", 26, 0, 0},
      {'=', "", 26, 0, 0},
      {'-', "", 24, 0, 0},
      {'_', "", 24, 0, 0},
      {'p', "[audioPause]\n", 25, 0, 0},
      {' ', "T2TC: 17 CAP2.2: 63 MR1: 32 MR3: 63 Vol: 25\n", 25, 0, 0},
      {'z', "", 25, 0, 0},   // aligned: no trim
      {'x', "", 25, 0, 0},
      {'N', "", 25, 0, 0},   // keys are case-sensitive
      {'a', "", 25, 0, 0},
  };
  for (const KeyCase& c : cases) {
    SetUp();
    fake::port().reg(TIMER2.TC) = 17;
    fake::port().logging = true;
    key(c.key);
    EXPECT_EQ(fake::console().printed, c.output) << c.key;
    EXPECT_EQ(masterVolume, c.volume) << c.key;
    EXPECT_EQ(filterFlags, c.flags) << c.key;
    EXPECT_EQ(bExit, c.exit) << c.key;
    EXPECT_EQ(DACDirty, c.volume != 25 || c.flags != 0) << c.key;
    EXPECT_TRUE(fake::port().writesTo(TIMER2.TC.addr).empty()) << c.key;
  }
}

TEST_F(Controls, OptionKeyTwiceRestoresTheFlagsAndTheRegisterWord) {
  key('q');
  polls(1);
  key('q');
  polls(1);
  EXPECT_EQ(fake::console().printed, "Oversample: On\nOversample: Off\n");
  EXPECT_EQ(filterFlags, 0);
  ASSERT_EQ(dac->received.size(), 6u);
  EXPECT_EQ(dac->received[2], 0x0385);
  EXPECT_EQ(dac->received[5], 0x0305);
}

TEST_F(Controls, BatteryKeyPrintsTheReadingInHex) {
  fake::port().reg(AD0STAT) = 1u << 7;
  fake::port().reg(AD0DR7) = 0x8000FFC0;   // DONE bit and a full-scale result
  fake::port().logging = true;
  key('b');
  EXPECT_EQ(fake::console().printed, "Batt: FFC0\n");
  EXPECT_EQ(fake::port().writesTo(AD0CR.addr), (std::vector<uint32_t>{0x01200F80, 0}));
}

TEST_F(Controls, ReadBattGivesUpOnAConverterThatNeverFinishes) {
  fake::port().reg(AD0DR7) = 0x1240;
  size_t statusReads = 0;
  fake::port().onRead[AD0STAT.addr] = [&statusReads]() -> uint32_t {
    ++statusReads;
    return 0;
  };
  EXPECT_EQ(readBatt(), 0x1240u);
  EXPECT_EQ(statusReads, ADC_WAIT_POLLS);
}

TEST_F(Controls, ConsoleIsReadOnlyWhileTheBitClockPinIsHigh) {
  fake::console().keys.push_back('n');
  consoleOpen(false);
  polls(3);
  EXPECT_EQ(fake::console().getchCalls, 0);
  EXPECT_EQ(bExit, 0);
  consoleOpen(true);
  polls(1);
  EXPECT_EQ(fake::console().getchCalls, 1);
  EXPECT_EQ(bExit, 1);
}

struct TrimCase {
  char key;
  std::vector<uint32_t> counts;   // TIMER2's count, read by read
  std::vector<uint32_t> written;
  const char* status;
};

TEST_F(Controls, TrimsWaitForTheCountWindowWhenOutOfAlignment) {
  const TrimCase cases[] = {
      {'z', {30, 62, 0, 3, 4, 7}, {3}, "T2TC: 7 CAP2.2: 40 MR1: 32 MR3: 63\n"},
      {'z', {1, 1, 0}, {0}, "T2TC: 0 CAP2.2: 40 MR1: 32 MR3: 63\n"},
      {'x', {63, 0, 0, 1}, {1}, "T2TC: 1 CAP2.2: 40 MR1: 32 MR3: 63\n"},
      {'x', {5, 4, 4, 5}, {5}, "T2TC: 5 CAP2.2: 40 MR1: 32 MR3: 63\n"},
  };
  for (const TrimCase& c : cases) {
    SetUp();
    fake::port().reg(TIMER2.CR2) = 40;
    scriptCount(c.counts);
    key(c.key);
    EXPECT_EQ(countWrites, c.written) << c.key;
    EXPECT_EQ(fake::console().printed, c.status) << c.key;
  }
}

TEST_F(Controls, TrimWithoutABitClockGivesUpAndStillReports) {
  fake::port().reg(TIMER2.CR2) = 12;
  scriptCount({0});   // count stuck outside trim -1's window 1..4
  key('z');
  EXPECT_TRUE(countWrites.empty());
  EXPECT_EQ(countReads(), TRIM_WAIT_POLLS + 1);   // the bounded wait, then the status line
  EXPECT_EQ(fake::console().printed, "T2TC: 0 CAP2.2: 12 MR1: 32 MR3: 63\n");
}

TEST_F(Controls, VolumeButtonsTrimWhenOutOfAlignment) {
  fake::port().reg(TIMER2.CR2) = 62;
  scriptCount({2});
  press(b::BTN_VOL_DOWN.mask());
  polls(10000);
  EXPECT_EQ(masterVolume, 25);
  EXPECT_EQ(countWrites, std::vector<uint32_t>{1});
  press(b::BTN_VOL_UP.mask());
  polls(10000);
  EXPECT_EQ(masterVolume, 25);
  EXPECT_EQ(countWrites, (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(occurrences(fake::console().printed, "T2TC: 2 CAP2.2: 62"), 2u);
}

}  // namespace
