#include "tests/unit/audio/support/fake_dac.h"

#include "firmware/app/board.h"
#include "firmware/chip/lpc2103.h"
#include "tests/unit/audio/support/fake_port.h"

namespace fake {
namespace {
DacControlPort theDac;
}

DacControlPort& attachDacControlPort() {
  using namespace fw::chip;
  theDac = DacControlPort{};
  Port& p = port();
  p.onWrite[SSPDR.addr] = [](uint32_t v) {
    theDac.shifting = v;
    port().regs[SSPDR.addr] = v;
  };
  p.onWrite[FIOSET.addr] = [](uint32_t v) {
    const uint32_t latch = fw::board::DAC_LATCH.mask();
    if ((v & latch) && !(port().pins() & latch))
      theDac.received.push_back(static_cast<uint16_t>(theDac.shifting));
    port().pins() |= v;
  };
  return theDac;
}

}  // namespace fake
