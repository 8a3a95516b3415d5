// The board's pin map: every pin of port 0 the firmware touches, by role, and
// the fields that select a pin's function. Masks and fields are computed at
// compile time; use the names, never the numbers.
#pragma once

#include <cstdint>

namespace fw::board {

struct Pin {
  uint8_t n;
  constexpr uint32_t mask() const { return 1u << n; }
  // The PINSEL word holding the pin's function: 0 for P0.0..15, 1 for P0.16..31.
  constexpr unsigned pinselWord() const { return n / 16; }
  // `function` placed in the pin's two-bit field of its PINSEL word.
  constexpr uint32_t pinsel(uint32_t function) const { return function << (2 * (n % 16)); }
  // The whole field, to clear before another function goes in.
  constexpr uint32_t pinselMask() const { return pinsel(3); }
};

inline constexpr Pin TXD0{0};          // console transmit
inline constexpr Pin RXD0{1};          // console receive
inline constexpr Pin LED_A{2};         // LED, toggled by the RAW player
inline constexpr Pin SCK0{4};          // bit clock into the SPI0 audio port
inline constexpr Pin MISO0{5};         // serial audio data to the DAC
inline constexpr Pin SSEL0{7};         // SPI0 slave select from the board
inline constexpr Pin AUX_P0_3{3};      // function 2 from start-up; no other use
inline constexpr Pin MAT2_1{8};        // frame clock to the DAC
inline constexpr Pin MAT2_2{9};        // TIMER2 match 2, never programmed
inline constexpr Pin AUX_P0_12{12};    // function 2 from start-up; no other use
inline constexpr Pin AUX_P0_13{13};    // function 2 from start-up; no other use
inline constexpr Pin SCK1{14};         // SSP clock: card and DAC control port
inline constexpr Pin BTN_VOL_UP{15};   // button 3, pressed reads low
inline constexpr Pin BTN_PAUSE{16};    // button 1
inline constexpr Pin BTN_NEXT{17};     // button 4
inline constexpr Pin LED_B{18};        // LED, toggled by the RAW player
inline constexpr Pin MISO1{19};        // data from the card
inline constexpr Pin MOSI1{20};        // data to the card and the DAC control port
inline constexpr Pin CARD_CS{21};      // card chip select, active low
inline constexpr Pin HOLD_HIGH{22};    // held high
inline constexpr Pin DAC_LATCH{23};    // DAC control-port latch, low for one word
inline constexpr Pin HOLD_LOW{24};     // held low
inline constexpr Pin BTN_VOL_DOWN{25}; // button 2
inline constexpr Pin BATTERY{26};      // AD0.7
inline constexpr Pin BIT_CLOCK{28};    // CAP2.1, also read by the controls
inline constexpr Pin FRAME_REF{29};    // CAP2.2
inline constexpr Pin DAC_SYSCLK{30};   // MAT3.3
inline constexpr Pin DAC_ENABLE{31};   // DAC enable

inline constexpr uint32_t BUTTON_MASK =
    BTN_VOL_UP.mask() | BTN_PAUSE.mask() | BTN_NEXT.mask() | BTN_VOL_DOWN.mask();

}  // namespace fw::board
