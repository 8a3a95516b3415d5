// The SSP master: pin set-up, bit rates, the byte exchange and the command
// frame shared by the card kit and the block layer.
#include "firmware/storage/ssp.h"

#include "firmware/board/pins.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/storage/sdproto.h"
#include "firmware/storage/sdspi.h"

namespace fw {
namespace {

// SSPCR0: 8-bit frames, SPI format, clock polarity and phase 0; SCR in 15:8.
constexpr uint16_t CR0_8BIT_MODE0 = 0x0007;
constexpr unsigned CR0_SCR_SHIFT = 8;
// Bit rate = PCLK / (CPSDVSR * (SCR + 1)); 8382 = 254 * 33 and 4 = 2 * 2.
constexpr uint8_t SLOW_CPSDVSR = 254;
constexpr uint16_t SLOW_SCR = 32;
constexpr uint8_t FAST_CPSDVSR = 2;
constexpr uint16_t FAST_SCR = 1;
constexpr uint8_t CR1_ENABLED_MASTER = 0x02;

constexpr uint32_t FUNC_GPIO = 0;
constexpr uint32_t FUNC_SCK1 = 2;    // P0.14
constexpr uint32_t FUNC_SPI1 = 1;    // P0.19 MISO1, P0.20 MOSI1, P0.21 SSEL1

// Waits for a status bit of the SSP; false if it never comes.
bool waitStatus(uint8_t bit) {
  for (uint32_t i = 0; i < sd::SSP_POLLS; ++i) {
    if (chip::read(chip::SSPSR) & bit) return true;
  }
  return false;
}

}  // namespace

void sspWakeUpSetup() {
  using namespace board;
  chip::write(chip::FIOSET, CARD_CS.mask());
  chip::setBits(chip::FIODIR, CARD_CS.mask());
  chip::modify(chip::PINSEL0, ~SCK1.pinselMask(), SCK1.pinsel(FUNC_SCK1));
  chip::modify(chip::PINSEL1,
               ~(MISO1.pinselMask() | MOSI1.pinselMask() | CARD_CS.pinselMask()),
               MISO1.pinsel(FUNC_SPI1) | MOSI1.pinsel(FUNC_SPI1) | CARD_CS.pinsel(FUNC_GPIO));
  chip::write(chip::SSPCR1, 0);
  chip::write(chip::SSPCR0, CR0_8BIT_MODE0 | (SLOW_SCR << CR0_SCR_SHIFT));
  chip::write(chip::SSPCPSR, SLOW_CPSDVSR);
  chip::write(chip::SSPIMSC, 0);
  chip::write(chip::SSPCR1, CR1_ENABLED_MASTER);
  // Whatever an earlier user left in the receive FIFO would shift every answer.
  for (unsigned i = 0; i < 8 && (chip::read(chip::SSPSR) & chip::SSPSR_RNE); ++i) {
    (void)chip::read(chip::SSPDR);
  }
}

void sspSelectCard() {
  chip::modify(chip::PINSEL1, ~board::CARD_CS.pinselMask(), board::CARD_CS.pinsel(FUNC_SPI1));
}

void sspFastClock() {
  chip::write(chip::SSPCPSR, FAST_CPSDVSR);
  chip::write(chip::SSPCR0, CR0_8BIT_MODE0 | (FAST_SCR << CR0_SCR_SHIFT));
}

uint8_t SPIWrite(uint8_t out) {
  if (!waitStatus(chip::SSPSR_TNF)) return sd::FILL;
  chip::write(chip::SSPDR, out);
  if (!waitStatus(chip::SSPSR_RNE)) return sd::FILL;
  return static_cast<uint8_t>(chip::read(chip::SSPDR));
}

// Byte by byte, the port idles while the code turns each byte round; a sector
// then takes three times its bus time, too long for a pattern read between
// two mixing passes. A loop that takes a byte in and sends the next still
// costs more than the wire's 32 clocks a byte (two peripheral accesses, the
// counts and a branch). So a FIFO's worth is kept in flight and the bytes go
// in fours: once the receive FIFO is half full, four are taken and four sent
// while the other four are on the wire, and four the caller keeps whole, or
// drops whole, move without the counts per byte.
bool sspReceiveBlock(uint8_t* destination, uint32_t from, uint32_t keep) {
  constexpr uint32_t IN_FLIGHT = 8;  // the receive FIFO's depth: it can never overflow
  constexpr uint32_t FOUR = IN_FLIGHT / 2;
  constexpr uint32_t TOTAL = sd::BLOCK_SIZE + sd::CRC_BYTES;
  for (uint32_t i = 0; i < IN_FLIGHT; ++i) chip::write(chip::SSPDR, sd::FILL);
  // Byte j taken in sends byte j + 8; the last two (the CRC's second half)
  // never fill half the FIFO, so they are waited for until the port is idle.
  for (uint32_t i = 0; i < TOTAL; i += FOUR) {
    // Decided while the bytes are on the wire, so that the next follow at once.
    const bool kept = from <= i && i + FOUR <= from + keep;
    const bool whole = i + IN_FLIGHT + FOUR <= TOTAL && (kept || i + FOUR <= from || from + keep <= i);
    const bool last = i + FOUR > TOTAL;
    uint32_t idle = 0;
    while (last ? (chip::read(chip::SSPSR) & chip::SSPSR_BSY) : !(chip::read(chip::SSPRIS) & chip::SSP_RXRIS)) {
      if (++idle >= sd::SSP_POLLS) return false;
    }
    if (whole && kept) {
      uint8_t* to = destination + (i - from);
#pragma GCC unroll 4
      for (uint32_t k = 0; k < FOUR; ++k) {
        to[k] = static_cast<uint8_t>(chip::read(chip::SSPDR));
        chip::write(chip::SSPDR, sd::FILL);
      }
    } else if (whole) {
#pragma GCC unroll 4
      for (uint32_t k = 0; k < FOUR; ++k) {
        (void)chip::read(chip::SSPDR);
        chip::write(chip::SSPDR, sd::FILL);
      }
    } else {
      for (uint32_t j = i; j < i + FOUR && j < TOTAL; ++j) {
        const uint8_t b = static_cast<uint8_t>(chip::read(chip::SSPDR));
        if (j + IN_FLIGHT < TOTAL) chip::write(chip::SSPDR, sd::FILL);
        // Bytes before `from` wrap to a large index and fall outside `keep`.
        if (j - from < keep) destination[j - from] = b;
      }
    }
  }
  return true;
}

void sdSendCommand(uint8_t index, uint32_t argument, uint8_t crc) {
  SPIWrite(sd::FILL);
  SPIWrite(static_cast<uint8_t>(sd::CMD_START | index));
  SPIWrite(static_cast<uint8_t>(argument >> 24));
  SPIWrite(static_cast<uint8_t>(argument >> 16));
  SPIWrite(static_cast<uint8_t>(argument >> 8));
  SPIWrite(static_cast<uint8_t>(argument));
  SPIWrite(crc);
  SPIWrite(sd::FILL);
}

}  // namespace fw
