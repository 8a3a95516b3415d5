// Clocks, flash accelerator, fast GPIO and the board's pins after reset.
#include "firmware/app/system.h"

#include "firmware/board/pins.h"
#include "firmware/chip/lpc2103.h"

namespace fw {
namespace {

// 16.9344 MHz crystal x4 = 67.7376 MHz; P = 2 keeps the oscillator at
// 270.9504 MHz, inside the PLL's 156..320 MHz window.
constexpr uint32_t PLLCFG_M4_P2 = 0x23;
constexpr uint32_t PLLCON_ENABLE = 1;
constexpr uint32_t PLLCON_CONNECT = 3;
constexpr uint32_t MAM_OFF = 0;
constexpr uint32_t MAM_FULL = 2;
// Three clocks per flash fetch: the accelerator's setting above 60 MHz.
constexpr uint32_t MAM_FETCH_CLOCKS = 3;
constexpr uint32_t VPBDIV_PCLK_IS_CCLK = 1;
constexpr uint32_t SCS_FAST_GPIO = 1;
constexpr uint32_t MEMMAP_USER_FLASH = 1;

struct PinFunction {
  board::Pin pin;
  uint32_t function;
};

// The PINSEL word (0 for P0.0..15, 1 for P0.16..31) selecting the listed functions.
template <unsigned N>
constexpr uint32_t pinselWord(unsigned word, const PinFunction (&pins)[N]) {
  uint32_t v = 0;
  for (const PinFunction& p : pins) {
    if (p.pin.pinselWord() == word) v |= p.pin.pinsel(p.function);
  }
  return v;
}

constexpr PinFunction BOOT_FUNCTIONS[] = {
    {board::TXD0, 1},      {board::RXD0, 1},      {board::AUX_P0_3, 2},
    {board::MAT2_1, 2},    {board::MAT2_2, 2},    {board::AUX_P0_12, 2},
    {board::AUX_P0_13, 2}, {board::BATTERY, 3},   {board::BIT_CLOCK, 2},
    {board::FRAME_REF, 2}, {board::DAC_SYSCLK, 2},
};
constexpr uint32_t PINSEL0_BOOT = pinselWord(0, BOOT_FUNCTIONS);
constexpr uint32_t PINSEL1_BOOT = pinselWord(1, BOOT_FUNCTIONS);
static_assert(PINSEL0_BOOT == 0x0A0A0085 && PINSEL1_BOOT == 0x2A300000);

constexpr uint32_t OUTPUTS_HIGH = board::LED_A.mask() | board::LED_B.mask() | board::DAC_LATCH.mask();
constexpr uint32_t OUTPUTS_LOW = board::MISO0.mask() | board::DAC_ENABLE.mask();
constexpr uint32_t OUTPUTS = OUTPUTS_HIGH | OUTPUTS_LOW | board::HOLD_HIGH.mask() |
                             board::HOLD_LOW.mask();
static_assert(OUTPUTS_HIGH == 0x00840004 && OUTPUTS_LOW == 0x80000020 && OUTPUTS == 0x81C40024);

// The PLL takes a new setting only after this exact pair of writes.
void pllFeed() {
  chip::write(chip::PLLFEED, 0xAA);
  chip::write(chip::PLLFEED, 0x55);
}

}  // namespace

// PLL to 67.7376 MHz, accelerator on, PCLK = CCLK, fast GPIO, vectors from
// flash.
void systemInit() {
  chip::write(chip::PLLCFG, PLLCFG_M4_P2);
  chip::write(chip::PLLCON, PLLCON_ENABLE);
  pllFeed();
  // No time-out: without a crystal there is nothing useful left to do.
  while ((chip::read(chip::PLLSTAT) & chip::PLLSTAT_PLOCK) == 0) {
  }
  chip::write(chip::PLLCON, PLLCON_CONNECT);
  pllFeed();

  chip::write(chip::MAMCR, MAM_OFF);
  chip::write(chip::MAMTIM, MAM_FETCH_CLOCKS);
  chip::write(chip::MAMCR, MAM_FULL);
  chip::write(chip::VPBDIV, VPBDIV_PCLK_IS_CCLK);
  chip::write(chip::SCS, SCS_FAST_GPIO);
  chip::write(chip::MEMMAP, MEMMAP_USER_FLASH);
}

// Pin functions, then levels, then directions, so each output starts at its
// listed level. FIOMASK keeps its reset value: every pin stays reachable.
void gpioInit() {
  chip::write(chip::PINSEL0, PINSEL0_BOOT);
  chip::write(chip::PINSEL1, PINSEL1_BOOT);
  chip::write(chip::FIOSET, OUTPUTS_HIGH);
  chip::write(chip::FIOCLR, OUTPUTS_LOW);
  chip::setBits(chip::FIODIR, OUTPUTS);
}

}  // namespace fw
