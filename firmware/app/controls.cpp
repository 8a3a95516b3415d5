// Idle-time controls: DAC refresh, four buttons, single-key console commands.
#include "firmware/app/controls.h"

#include "firmware/audio/audio.h"
#include "firmware/board/pins.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/console/debug.h"
#include "firmware/console/uart.h"
#include "firmware/mod/music.h"
#include "firmware/mod/tracker.h"
#include "firmware/player/idle.h"
#include "firmware/player/stop.h"
#include "firmware/storage/disk.h"

namespace fw {

using namespace chip;
namespace b = board;

constinit volatile int32_t bExit = 0;
constinit uint8_t DACDirty = 0;
constinit int32_t iBtn1 = 0;
constinit int32_t iBtn2 = 0;
constinit int32_t iBtn3 = 0;
constinit int32_t iBtn4 = 0;

namespace {

constexpr int32_t HOLD_POLLS = 10000;
constexpr int32_t REPEAT_FIRST_POLLS = 10000;
constexpr int32_t REPEAT_PAUSE = -100000;
constexpr uint8_t SSP_IDLE_MASK = SSPSR_BSY | SSPSR_RNE | SSPSR_TFE;
constexpr uint8_t SSP_IDLE = SSPSR_TFE;
constexpr uint8_t MAX_VOLUME = 63;
constexpr uint32_t TRIM_WINDOW_LAST = 4;
constexpr uint32_t ADC_START_CH7 = 0x01200F80;   // PCLK/16, 10 bits, powered, start
constexpr uint32_t ADC_DONE_CH7 = 1u << 7;

// A console key that toggles one DAC option bit.
struct OptionKey {
  char key;
  uint8_t flag;
  const char* name;
};
constexpr OptionKey OPTION_KEYS[] = {
    {'q', 0x80, "Oversample: "},
    {'w', 0x20, "Invert: "},
    {'e', 0x10, "AMIX: "},
    {'r', 0x08, "Digital De-emphasis: "},
};

// Rewrites the three DAC registers once the card has let go of the SSP: no
// byte on the wire and no block read under way (the control write moves the
// card's select).
void refreshDac() {
  if (DACDirty == 0 || (read(SSPSR) & SSP_IDLE_MASK) != SSP_IDLE || diskBusy()) return;
  DACControl(DAC_REG_LEVEL_1 + masterVolume);
  DACControl(DAC_REG_LEVEL_2 + masterVolume);
  DACControl(DAC_REG_FORMAT | filterFlags);
  DACDirty = 0;
}

// Once per press, on the poll after HOLD_POLLS pressed polls; true to act.
bool holdRule(int32_t& counter, bool pressed) {
  if (!pressed) {
    counter = 0;
    return false;
  }
  if (counter >= 0) ++counter;
  if (counter <= HOLD_POLLS) return false;
  counter = -1;
  return true;
}

// First action after REPEAT_FIRST_POLLS pressed polls, then alternately
// 100,000 and 10,000 polls apart; true to act.
bool repeatRule(int32_t& counter, bool pressed) {
  if (!pressed) {
    counter = 1;
    return false;
  }
  ++counter;
  if (counter > REPEAT_FIRST_POLLS) {
    counter = REPEAT_PAUSE;
    return true;
  }
  if (counter == 0) {
    counter = 1;
    return true;
  }
  return false;
}

uint32_t timer2Count() { return read(TIMER2.TC) & 0xFFFF; }

bool frameAligned() { return (read(TIMER2.CR2) & 0xFFFF) == FRAME_ALIGNED_CAPTURE; }

void printStatus(const char* format) {
  lpc2000_debug_printf(format, timer2Count(), read(TIMER2.CR2) & 0xFFFF,
                       read(TIMER2.MR1) & 0xFFFF, read(TIMER2.MR3) & 0xFFFF, masterVolume);
}

// Moves the frame clock by one count while TIMER2 runs, just after its
// reset; without a bit clock the window never comes and no trim is made.
void trim(int32_t step) {
  const uint32_t first = step < 0 ? 1 : 0;
  for (uint32_t polls = 0; polls < TRIM_WAIT_POLLS; ++polls) {
    const uint32_t count = timer2Count();
    if (count >= first && count <= TRIM_WINDOW_LAST) {
      write(TIMER2.TC, (timer2Count() + static_cast<uint32_t>(step)) & 0xFFFF);
      break;
    }
  }
  printStatus("T2TC: %d CAP2.2: %d MR1: %d MR3: %d\n");
}

void volumeOrTrim(int32_t step) {
  if (!frameAligned()) {
    trim(step);
  } else if (step < 0) {
    volumeDown();
  } else {
    volumeUp();
  }
}

void nextFile() { bExit = 1; }

// Toggles a DAC option and reports its new state; true if key was one.
bool optionKey(int key) {
  for (const OptionKey& option : OPTION_KEYS) {
    if (option.key != key) continue;
    filterFlags = static_cast<uint8_t>(filterFlags ^ option.flag);
    DACDirty = 1;
    lpc2000_debug_printf(option.name);
    lpc2000_debug_printf((filterFlags & option.flag) ? "On\n" : "Off\n");
    return true;
  }
  return false;
}

// Switches between the panned mix and all channels in the sent slot.
void toggleMix() {
  SetFullMix(bFullMix == 0);
  lpc2000_debug_printf(bFullMix ? "Mix: all channels\n" : "Mix: as panned\n");
}

// Switches between the effects as written and as the classic tracker played them.
void toggleEffects() {
  SetTrackerEffects(bTrackerEffects == 0);
  lpc2000_debug_printf(bTrackerEffects ? "Effects: tracker\n" : "Effects: as written\n");
}

// Acts on one console key; unknown keys are ignored.
void consoleKey(int key) {
  if (optionKey(key)) return;
  switch (key) {
    case 'n': case 'm': case 'M': nextFile(); break;
    case '+': case '=': volumeUp(); break;
    case '-': case '_': volumeDown(); break;
    case 'p': audioPause(); break;
    case 'a': toggleMix(); break;
    case 't': toggleEffects(); break;
    case 'b': lpc2000_debug_printf("Batt: %X\n", readBatt()); break;
    case ' ': printStatus("T2TC: %d CAP2.2: %d MR1: %d MR3: %d Vol: %d\n"); break;
    case 'z': if (!frameAligned()) trim(-1); break;
    case 'x': if (!frameAligned()) trim(+1); break;
    default: break;
  }
}

// Runs a control's action with what it prints queued, for the next polls to
// send a FIFO at a time: a long line sent at once would outlast the ring.
template <typename Action>
void queued(Action action) {
  const putcharfunc_t out = putcharfunc;
  lpc2000_debug_devopen(uart0Queue);
  action();
  lpc2000_debug_devopen(out);
}

}  // namespace

// One poll: the queued console output, DAC refresh, buttons, then at most one
// console key.
void doIdle() {
  if (iTxQueued != 0) uart0Drain();
  refreshDac();
  const uint32_t pins = read(FIOPIN);
  if (holdRule(iBtn1, !(pins & b::BTN_PAUSE.mask()))) queued([] { audioPause(); });
  if (repeatRule(iBtn2, !(pins & b::BTN_VOL_DOWN.mask()))) queued([] { volumeOrTrim(-1); });
  if (repeatRule(iBtn3, !(pins & b::BTN_VOL_UP.mask()))) queued([] { volumeOrTrim(+1); });
  if (holdRule(iBtn4, !(pins & b::BTN_NEXT.mask()))) nextFile();
  // The bit clock's level gates the console, so keys are taken on some polls;
  // and a key waits in the UART until the last reply has gone out.
  if (!(read(FIOPIN) & b::BIT_CLOCK.mask()) || iTxQueued != 0) return;
  const int key = uart0Getch();
  if (key >= 0) queued([key] { consoleKey(key); });
}

void volumeUp() {
  if (masterVolume == MAX_VOLUME) return;
  ++masterVolume;
  DACDirty = 1;
}

void volumeDown() {
  if (masterVolume == 0) return;
  --masterVolume;
  DACDirty = 1;
}

// Runs one conversion of channel 7 with the converter powered only for it;
// a converter that never finishes gives whatever its data register holds.
uint32_t readBatt() {
  write(AD0CR, ADC_START_CH7);
  for (uint32_t polls = 0; polls < ADC_WAIT_POLLS; ++polls) {
    if (read(AD0STAT) & ADC_DONE_CH7) break;
  }
  const uint32_t data = read(AD0DR7);
  write(AD0CR, 0);
  return data & 0xFFFF;
}

}  // namespace fw
