// Idle-time controls: buttons, console keys and DAC refresh. The players see
// only player/idle.h and player/stop.h; this is the rest, for the application.
#pragma once

#include <cstdint>

namespace fw {

extern uint8_t DACDirty;

// Button counters in polls (pause, volume down, volume up, next file); they
// live for the whole run.
extern int32_t iBtn1;
extern int32_t iBtn2;
extern int32_t iBtn3;
extern int32_t iBtn4;

// The aligned frame clock: TIMER2's count at the frame reference's edge.
inline constexpr uint32_t FRAME_ALIGNED_CAPTURE = 63;
// Polls of TIMER2 a trim waits for its count window before giving up; with
// the bit clock running the window comes round every 64 counts.
inline constexpr uint32_t TRIM_WAIT_POLLS = 0x10000;
// Polls of the A/D status before a conversion is given up on.
inline constexpr uint32_t ADC_WAIT_POLLS = 0x10000;

void volumeUp();
void volumeDown();

}  // namespace fw
