// Placeholder SSP read handler so the image links; replaced next.
#include "firmware/stream/mmc.h"

namespace fw {

void SD_ReadBlock_ISR() {}

}  // namespace fw
