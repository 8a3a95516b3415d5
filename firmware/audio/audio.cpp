// Audio clocks, frame alignment, DAC control port and output start/stop.
#include "firmware/audio/audio.h"

#include "firmware/board/pins.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/console/debug.h"
#include "firmware/console/uart.h"

#include <cstddef>

constinit fw::AudioRing audioRing = {nullptr, 0, 0, 512};

namespace fw {

using namespace chip;
namespace b = board;

// audioisr.S reads the ring at these offsets, the record itself at RAM's
// first address (the linker script places its section there).
static_assert(sizeof(void*) != 4 || (offsetof(AudioRing, audioBuffer) == 0 && offsetof(AudioRing, iPlayPtr) == 4 &&
                                     offsetof(AudioRing, audioSize) == 12));
constinit uint8_t masterVolume = 25;
constinit uint8_t filterFlags = 0;
constinit uint32_t iPlayFrequency = 0;

namespace {

constexpr uint32_t TCR_RUN = 1;
constexpr uint32_t TCR_RESET = 2;
constexpr uint32_t MCR_RESET_ON_MR3 = 0x400;
constexpr uint32_t S0SPCR_SLAVE_16BIT_IRQ = 0x84;
constexpr uint32_t FUNC_SPI0 = 1;
// SPI0's pins to GPIO, then to SPI0 once the DAC is set up.
constexpr uint32_t PINSEL0_SPI0_MASK =
    ~(b::SCK0.pinselMask() | b::MISO0.pinselMask() | b::SSEL0.pinselMask());
constexpr uint32_t PINSEL0_SPI0 =
    b::SCK0.pinsel(FUNC_SPI0) | b::MISO0.pinsel(FUNC_SPI0) | b::SSEL0.pinsel(FUNC_SPI0);
// The frame reference and the system clock to GPIO while the frame is aligned.
constexpr uint32_t PINSEL1_ALIGN_MASK = ~(b::FRAME_REF.pinselMask() | b::DAC_SYSCLK.pinselMask());
constexpr unsigned ENABLE_SETTLE_WAITS = 4095;
// Hand-made system clock edges before the frame reference is given up on.
constexpr uint32_t ALIGN_MAX_EDGES = 0xFFFFFF;

// DAC control port borrowing the SSP.
constexpr uint32_t FUNC_MOSI1 = 1;
constexpr uint32_t FUNC_SCK1 = 2;
constexpr uint32_t PINSEL1_CS_GPIO_MOSI_MASK = ~(b::CARD_CS.pinselMask() | b::MOSI1.pinselMask());
constexpr uint32_t PINSEL1_MOSI1 = b::MOSI1.pinsel(FUNC_MOSI1);
constexpr uint32_t PINSEL0_SCK1_MASK = ~b::SCK1.pinselMask();
constexpr uint32_t PINSEL0_SCK1 = b::SCK1.pinsel(FUNC_SCK1);
constexpr uint16_t SSPCR0_DAC = 0x7F0F;   // 16-bit SPI frames, SCR 127
constexpr uint8_t SSPCR1_MASTER_ON = 2;
constexpr uint8_t SSPCPSR_DAC = 2;        // PCLK / 256 with SCR 127
constexpr uint8_t SSPICR_RX_CLEAR = 3;

// Spare time around the audio clock start; the caller relies on wait().
void settle(unsigned times) {
  for (unsigned i = 0; i < times; ++i) wait();
}

// Pins the audio set-up drives, then SPI0's pins back to GPIO.
void audioPinsInit() {
  write(FIOSET, b::HOLD_HIGH.mask() | b::DAC_LATCH.mask());
  write(FIOCLR, b::DAC_ENABLE.mask() | b::MISO0.mask());
  setBits(FIODIR, b::MISO0.mask() | b::HOLD_HIGH.mask() | b::DAC_LATCH.mask() |
                      b::HOLD_LOW.mask() | b::DAC_ENABLE.mask());
  write(PINSEL0, read(PINSEL0) & PINSEL0_SPI0_MASK);
}

// SPI0 as the DAC's data slave, its interrupt in VIC slot 3 with silence.
void sampleInterruptInit() {
  setVector(VICVectAddr3, DAC_Silent_ISR);
  write(VICVectCntl3, VICVECTCNTL_ENABLE | VIC_SRC_SPI0);
  write(VICIntEnable, 1u << VIC_SRC_SPI0);
  (void)read(S0SPSR);
  write(S0SPINT, 1);
  write(S0SPCR, S0SPCR_SLAVE_16BIT_IRQ);
}

// TIMER3 toggles MAT3.3 at PCLK / 6: the DAC's system clock.
void systemClockInit() {
  write(TIMER3.PR, 0);
  write(TIMER3.MCR, MCR_RESET_ON_MR3);
  write(TIMER3.EMR, 0xC08);
  write(TIMER3.PWMCON, 0);
  write(TIMER3.MR3, 2);
  write(TIMER3.IR, 0);
  write(TIMER3.TC, 0);
}

// TIMER2 counts bit-clock edges; MAT2.1 in PWM mode is the frame clock.
void frameClockInit() {
  write(TIMER2.CTCR, 7);
  write(TIMER2.PR, 0);
  write(TIMER2.MCR, MCR_RESET_ON_MR3);
  write(TIMER2.CCR, 0xC0);
  write(TIMER2.EMR, 0xC2);
  write(TIMER2.PWMCON, 2);
  write(TIMER2.MR3, 63);
  write(TIMER2.TC, 0);
  write(TIMER2.MR1, 32);
  write(TIMER2.IR, 0);
  write(TIMER2.TCR, TCR_RUN);
}

// Clocks the divider by hand until the frame reference moves, then zeroes
// TIMER2 on that edge; true when the edge came.
bool findFrameEdge() {
  const uint32_t start = read(FIOPIN) & b::FRAME_REF.mask();
  for (uint32_t i = 0; i < ALIGN_MAX_EDGES; ++i) {
    if ((read(FIOPIN) & b::FRAME_REF.mask()) != start) {
      write(TIMER2.TC, 0);
      return true;
    }
    write(FIOPIN, read(FIOPIN) ^ b::DAC_SYSCLK.mask());
  }
  return false;
}

// Lines TIMER2 up with the board's divider with the system clock stopped.
void alignFrameClock() {
  const uint32_t pinsel1 = read(PINSEL1);
  const uint32_t fiodir = read(FIODIR);
  write(TIMER3.TCR, TCR_RESET);
  write(PINSEL1, pinsel1 & PINSEL1_ALIGN_MASK);
  write(FIODIR, (fiodir | b::DAC_SYSCLK.mask()) & ~b::FRAME_REF.mask());
  wait();
  if (!findFrameEdge()) uart0Puts("DAC SYNC NOT ACQUIRED\r\n");
  write(PINSEL1, pinsel1);
  write(FIODIR, fiodir);
}

// Sends one word with the SSP already set up for the DAC; drains the echo.
void dacShiftWord(uint16_t word) {
  write(SSPDR, word);
  while (read(SSPSR) & SSPSR_BSY) {
  }
  while (read(SSPSR) & SSPSR_RNE) (void)read(SSPDR);
}

}  // namespace

// A delay step: the barrier keeps each call, so loops of it keep their length.
[[gnu::noinline]] void wait() { asm volatile("" ::: "memory"); }

// One-time bring-up: clocks, DAC registers, frame alignment, silent output.
void audioInit() {
  audioRing.iPlayPtr = 0;
  audioPinsInit();
  write(TIMER2.TCR, TCR_RESET);
  write(TIMER3.TCR, TCR_RESET);
  write(S0SPCR, 0);
  sampleInterruptInit();
  systemClockInit();
  frameClockInit();
  wait();
  write(TIMER3.TCR, TCR_RUN);
  wait();
  write(FIOSET, b::DAC_ENABLE.mask());
  settle(ENABLE_SETTLE_WAITS);
  DACControl(DAC_REG_LEVEL_1 + masterVolume);
  DACControl(DAC_REG_LEVEL_2 + masterVolume);
  DACControl(DAC_REG_FORMAT);
  alignFrameClock();
  setBits(PINSEL0, PINSEL0_SPI0);
  write(TIMER3.TCR, TCR_RUN);
}

// Records the output rate; the clocks fix the real one.
void audioFrequency(uint32_t frequency) { iPlayFrequency = frequency; }

// Plays the ring from slot 0.
void audioStart() {
  lpc2000_debug_printf("[audioStart]\n");
  audioRing.iPlayPtr = 0;
  setVector(VICVectAddr3, DAC_ISR);
}

// Back to silence; the ring may be freed after this.
void audioStop() {
  lpc2000_debug_printf("[audioStop]\n");
  setVector(VICVectAddr3, DAC_Silent_ISR);
}

// Swaps the playing and silent handlers, keeping the ring position.
void audioPause() {
  if (vector(VICVectAddr3) == DAC_ISR) {
    lpc2000_debug_printf("[audioPause]\n");
    setVector(VICVectAddr3, DAC_Silent_ISR);
  } else {
    lpc2000_debug_printf("[audioResume]\n");
    setVector(VICVectAddr3, DAC_ISR);
  }
}

// One control word to the PCM1770 over the borrowed SSP; every SSP and pin
// setting is put back as found, the interrupt mask last so that the card's
// handler never sees the port half-restored.
void DACControl(uint16_t word) {
  const uint32_t pinsel0 = read(PINSEL0);
  const uint32_t pinsel1 = read(PINSEL1);
  const uint32_t fiodir = read(FIODIR);
  const uint16_t cr0 = read(SSPCR0);
  const uint8_t cr1 = read(SSPCR1);
  const uint8_t cpsr = read(SSPCPSR);
  const uint8_t imsc = read(SSPIMSC);

  write(FIOSET, b::CARD_CS.mask() | b::DAC_LATCH.mask());
  write(FIODIR, fiodir | b::CARD_CS.mask() | b::DAC_LATCH.mask());
  write(PINSEL1, (pinsel1 & PINSEL1_CS_GPIO_MOSI_MASK) | PINSEL1_MOSI1);
  write(PINSEL0, (pinsel0 & PINSEL0_SCK1_MASK) | PINSEL0_SCK1);
  write(SSPCR0, SSPCR0_DAC);
  write(SSPCR1, SSPCR1_MASTER_ON);
  write(FIOCLR, b::DAC_LATCH.mask());
  write(SSPCPSR, SSPCPSR_DAC);
  write(SSPIMSC, 0);
  dacShiftWord(word);
  write(FIOSET, b::DAC_LATCH.mask());
  write(SSPICR, SSPICR_RX_CLEAR);

  write(SSPCPSR, cpsr);
  write(SSPCR1, cr1);
  write(SSPCR0, cr0);
  write(PINSEL0, pinsel0);
  write(PINSEL1, pinsel1);
  write(FIODIR, fiodir);
  write(SSPIMSC, imsc);
}

}  // namespace fw
