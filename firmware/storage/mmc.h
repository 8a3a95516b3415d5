// The background block transfer's state, shared between the block reads of
// disk.h (mmc.cpp) and the SSP interrupt handler that moves the data; private
// to storage/.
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
// Complete IRQ-mode handler for VIC slot 5 (hand-written ARM on the target).
extern "C" void SD_ReadBlock_ISR();

}  // namespace fw
