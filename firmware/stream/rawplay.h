// The RAW player: 16-bit mono streamed sector by sector from the card.
#pragma once

#include <cstdint>

namespace fw {

// One card sector, filled by the block layer and converted into the ring.
extern uint8_t* readBuffer;
// Converts the 256 samples of readBuffer into 256 frames at destination;
// returns destination + 512 halfwords.
using Converter = uint16_t* (*)(uint16_t* destination);
extern Converter PostProcessor;

inline constexpr uint32_t RAW_SECTOR_BYTES = 512;
inline constexpr uint16_t RAW_RING_HALFWORDS = 1024;
// Failed block starts in a row that end a file: a cycle whose two blocks
// both fail. A bad sector alone plays its neighbour twice and the file goes
// on; a card that stopped answering fails every block at once and ends the
// file within one ring cycle (one that sends no token, within two token waits).
inline constexpr uint8_t RAW_FAILED_BLOCKS = 2;
// Batteries reading below this blink LED_A; at or above, LED_B.
inline constexpr uint32_t RAW_BATT_LOW = 0xA000;

void playRAW(const char* name);

uint16_t* Unsigned16Bit(uint16_t* destination);
uint16_t* Signed16Bit(uint16_t* destination);
// Picks PostProcessor from the first sample of readBuffer: near 0x8000 is
// taken as unsigned.
void selectPostProcessor();

// Flips the LEDs' shared toggle state: 1 drives the pin low, 0 high.
void ledToggle(uint8_t pin);
// Non-zero while the pin is high.
uint32_t ledRead(uint8_t pin);
// One step of the battery indicator; blink counts ring cycles since the last
// change and is zeroed by a timed change.
void ledStep(uint32_t battery, uint16_t& blink);

}  // namespace fw
