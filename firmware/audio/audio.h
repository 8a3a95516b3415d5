// Audio output: the ring buffer shared with the sample interrupt, the audio
// clocks and the DAC control port.
#pragma once

#include <cstdint>

namespace fw {

// The ring: audioSize halfwords in frame pairs; only the even slot is sent.
// The sample interrupt reads audioBuffer, audioSize and iPlayPtr afresh on
// every run and writes iPlayPtr only. C linkage: the handler's target form
// (audioisr.S) reaches these by name.
extern "C" {
extern uint16_t* volatile audioBuffer;
extern volatile uint16_t audioSize;
extern volatile uint32_t iPlayPtr;
}
extern uint32_t iMixPtr;

extern uint8_t masterVolume;   // 0..63
extern uint8_t filterFlags;    // 0x80 oversampling, 0x20 invert, 0x10 analog mix, 0x08 de-emphasis
extern uint32_t iPlayFrequency;

// PCM1770 control words: register number in the high byte.
inline constexpr uint16_t DAC_REG_LEVEL_1 = 0x0100;
inline constexpr uint16_t DAC_REG_LEVEL_2 = 0x0200;
inline constexpr uint16_t DAC_REG_FORMAT = 0x0305;   // register 3, 16-bit data format

// Halfwords a producer may write from iMixPtr on; 0 means the ring is full.
uint32_t audioFreeRoom(uint32_t playPtr, uint32_t mixPtr, uint32_t size);

void audioInit();
void wait();
void audioFrequency(uint32_t frequency);
void audioStart();
void audioStop();
void audioPause();
void DACControl(uint16_t word);

// Complete IRQ-mode handlers for VIC slot 3 (hand-written ARM on the target).
extern "C" void DAC_ISR();
extern "C" void DAC_Silent_ISR();

}  // namespace fw
