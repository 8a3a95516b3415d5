// Placeholder block layer so the image links; replaced next.
#include "firmware/stream/mmc.h"

namespace fw {

constinit uint8_t* volatile pSDReadPtr = nullptr;
constinit volatile int32_t iSD_ReadBytes = 0;
constinit volatile int32_t iSD_FeedBytes = 0;

void SD_WriteCommand(uint8_t, uint16_t, uint16_t) {}
uint8_t SD_ResponsePing8() { return 0xFF; }
int SD_ReadBlock(uint32_t, uint8_t*, uint16_t) { return -1; }
int SD_BeginReadBlock(uint32_t, uint8_t*, uint16_t) { return -1; }
int32_t SD_BytesLeftToRead() { return 0; }

}  // namespace fw
