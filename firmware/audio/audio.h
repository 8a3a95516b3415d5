// Audio output: the ring buffer shared with the sample interrupt, the audio
// clocks and the DAC control port.
#pragma once

#include <cstdint>

namespace fw {

// The ring: audioSize halfwords at audioBuffer in frame pairs; only the even
// slot is sent. The sample interrupt reads audioBuffer, iPlayPtr and
// audioSize afresh on every run and writes iPlayPtr only; the producer writes
// the slots and iMixPtr. audioisr.S reads the record at fixed offsets
// (checked in audio.cpp).
struct AudioRing {
  uint16_t* volatile audioBuffer;
  volatile uint32_t iPlayPtr;
  uint32_t iMixPtr;
  volatile uint16_t audioSize;
};

}  // namespace fw

// C linkage, and outside the namespace so that a debugger finds it by the
// name the handler's target form reaches it by.
extern "C" fw::AudioRing audioRing;

namespace fw {

extern uint8_t masterVolume;   // 0..63
extern uint8_t filterFlags;    // 0x80 oversampling, 0x20 invert, 0x10 analog mix, 0x08 de-emphasis
extern uint32_t iPlayFrequency;

// PCM1770 control words: register number in the high byte.
inline constexpr uint16_t DAC_REG_LEVEL_1 = 0x0100;
inline constexpr uint16_t DAC_REG_LEVEL_2 = 0x0200;
inline constexpr uint16_t DAC_REG_FORMAT = 0x0305;   // register 3, 16-bit data format

// Halfwords a producer may write from iMixPtr on; 0 means the ring is full:
// (playPtr - mixPtr) mod size, for indexes below size.
inline uint32_t audioFreeRoom(uint32_t playPtr, uint32_t mixPtr, uint32_t size) {
  return playPtr < mixPtr ? size - mixPtr + playPtr : playPtr - mixPtr;
}

// True once the sample interrupt has moved on to another pair of frames
// since `mark` (which it then updates): a pace of about 22,000 a second for
// the players' looks at a card block on its way, whatever their loops cost.
// A paused ring never moves on.
inline bool audioFramesPassed(uint32_t& mark) {
  const uint32_t play = audioRing.iPlayPtr;
  if ((play >> 2) == (mark >> 2)) return false;
  mark = play;
  return true;
}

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
