// The PCM1770's control port as the fake port sees it: the word in the SSP
// when the latch line P0.23 rises is what the DAC takes.
#pragma once

#include <cstdint>
#include <vector>

namespace fake {

struct DacControlPort {
  std::vector<uint16_t> received;
  uint32_t shifting = 0;
};

// Hooks SSPDR and FIOSET of the current fake port; the result lives until
// the next reset of the port.
DacControlPort& attachDacControlPort();

}  // namespace fake
