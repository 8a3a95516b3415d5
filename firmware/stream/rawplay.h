// The RAW player: 16-bit mono streamed sector by sector from the card.
#pragma once

#include <cstdint>

namespace fw {

void playRAW(const char* name);

}  // namespace fw
