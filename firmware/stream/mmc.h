// The player's own card block reads: polled, or in the background under the
// SSP interrupt.
#pragma once

#include <cstdint>

namespace fw {

// C linkage: the handler's target form (mmcisr.S) reaches these by name.
extern "C" {
extern uint8_t* volatile pSDReadPtr;
extern volatile int32_t iSD_ReadBytes;
extern volatile int32_t iSD_FeedBytes;
}

uint8_t SD_ResponsePing8();
int SD_ReadBlock(uint32_t sector, uint8_t* destination, uint16_t count);
int SD_BeginReadBlock(uint32_t sector, uint8_t* destination, uint16_t count);
int32_t SD_BytesLeftToRead();
// Complete IRQ-mode handler for VIC slot 5 (hand-written ARM on the target).
extern "C" void SD_ReadBlock_ISR();

}  // namespace fw
