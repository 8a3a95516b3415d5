// LPC2103 registers used by the player, by their user-manual names.
#pragma once

#include "firmware/chip/reg.h"

namespace fw::chip {

// System control block
inline constexpr Reg32 MAMCR{0xE01FC000};
inline constexpr Reg32 MAMTIM{0xE01FC004};
inline constexpr Reg32 MEMMAP{0xE01FC040};
inline constexpr Reg32 PLLCON{0xE01FC080};
inline constexpr Reg32 PLLCFG{0xE01FC084};
inline constexpr Reg32 PLLSTAT{0xE01FC088};
inline constexpr Reg32 PLLFEED{0xE01FC08C};
inline constexpr Reg32 VPBDIV{0xE01FC100};
inline constexpr Reg32 SCS{0xE01FC1A0};
inline constexpr uint32_t PLLSTAT_PLOCK = 1u << 10;

// Pin connect block
inline constexpr Reg32 PINSEL0{0xE002C000};
inline constexpr Reg32 PINSEL1{0xE002C004};

// Fast GPIO, port 0
inline constexpr Reg32 FIODIR{0x3FFFC000};
inline constexpr Reg32 FIOMASK{0x3FFFC010};
inline constexpr Reg32 FIOPIN{0x3FFFC014};
inline constexpr Reg32 FIOSET{0x3FFFC018};
inline constexpr Reg32 FIOCLR{0x3FFFC01C};

// Vectored interrupt controller
inline constexpr Reg32 VICIRQStatus{0xFFFFF000};
inline constexpr Reg32 VICRawIntr{0xFFFFF008};
inline constexpr Reg32 VICIntSelect{0xFFFFF00C};
inline constexpr Reg32 VICIntEnable{0xFFFFF010};
inline constexpr Reg32 VICIntEnClr{0xFFFFF014};
inline constexpr Reg32 VICVectAddr{0xFFFFF030};
inline constexpr Reg32 VICDefVectAddr{0xFFFFF034};
constexpr Reg32 VICVectAddrN(unsigned slot) { return {0xFFFFF100 + 4 * slot}; }
constexpr Reg32 VICVectCntlN(unsigned slot) { return {0xFFFFF200 + 4 * slot}; }
inline constexpr Reg32 VICVectAddr3 = VICVectAddrN(3);
inline constexpr Reg32 VICVectCntl3 = VICVectCntlN(3);
inline constexpr Reg32 VICVectAddr5 = VICVectAddrN(5);
inline constexpr Reg32 VICVectCntl5 = VICVectCntlN(5);
inline constexpr unsigned VIC_SRC_SPI0 = 10;
inline constexpr unsigned VIC_SRC_SSP = 11;
inline constexpr uint32_t VICVECTCNTL_ENABLE = 0x20;  // a slot's enable bit beside its source

// UART0
inline constexpr Reg32 U0RBR{0xE000C000};
inline constexpr Reg32 U0THR{0xE000C000};
inline constexpr Reg32 U0DLL{0xE000C000};
inline constexpr Reg32 U0IER{0xE000C004};
inline constexpr Reg32 U0DLM{0xE000C004};
inline constexpr Reg32 U0IIR{0xE000C008};
inline constexpr Reg32 U0FCR{0xE000C008};
inline constexpr Reg32 U0LCR{0xE000C00C};
inline constexpr Reg32 U0LSR{0xE000C014};
inline constexpr uint32_t ULSR_RDR = 1u << 0;
inline constexpr uint32_t ULSR_THRE = 1u << 5;

// SPI0 (slave, the DAC's audio data port)
inline constexpr Reg32 S0SPCR{0xE0020000};
inline constexpr Reg32 S0SPSR{0xE0020004};
inline constexpr Reg16 S0SPDR{0xE0020008};
inline constexpr Reg32 S0SPCCR{0xE002000C};
inline constexpr Reg32 S0SPINT{0xE002001C};

// SSP (master: the card, and the DAC's control port)
inline constexpr Reg16 SSPCR0{0xE0068000};
inline constexpr Reg8 SSPCR1{0xE0068004};
inline constexpr Reg16 SSPDR{0xE0068008};
inline constexpr Reg8 SSPSR{0xE006800C};
inline constexpr Reg8 SSPCPSR{0xE0068010};
inline constexpr Reg8 SSPIMSC{0xE0068014};
inline constexpr Reg8 SSPRIS{0xE0068018};
inline constexpr Reg8 SSPMIS{0xE006801C};
inline constexpr Reg8 SSPICR{0xE0068020};
inline constexpr uint8_t SSPSR_TFE = 1u << 0;
inline constexpr uint8_t SSPSR_TNF = 1u << 1;
inline constexpr uint8_t SSPSR_RNE = 1u << 2;
inline constexpr uint8_t SSPSR_RFF = 1u << 3;
inline constexpr uint8_t SSPSR_BSY = 1u << 4;
inline constexpr uint8_t SSP_RORIM = 1u << 0;
inline constexpr uint8_t SSP_RTIM = 1u << 1;
inline constexpr uint8_t SSP_RXIM = 1u << 2;
inline constexpr uint8_t SSP_TXIM = 1u << 3;
inline constexpr uint8_t SSP_RXRIS = 1u << 2;  // SSPRIS: receive FIFO at least half full
inline constexpr uint8_t SSP_TXRIS = 1u << 3;  // SSPRIS: transmit FIFO at most half full

// 16-bit timers TIMER2 and TIMER3
struct Timer {
  Reg32 IR, TCR, TC, PR, PC, MCR, MR0, MR1, MR2, MR3, CCR, CR0, CR1, CR2, CR3, EMR, CTCR, PWMCON;
};
constexpr Timer timerAt(uint32_t b) {
  return {{b + 0x00}, {b + 0x04}, {b + 0x08}, {b + 0x0C}, {b + 0x10}, {b + 0x14},
          {b + 0x18}, {b + 0x1C}, {b + 0x20}, {b + 0x24}, {b + 0x28}, {b + 0x2C},
          {b + 0x30}, {b + 0x34}, {b + 0x38}, {b + 0x3C}, {b + 0x70}, {b + 0x74}};
}
inline constexpr Timer TIMER2 = timerAt(0xE0070000);
inline constexpr Timer TIMER3 = timerAt(0xE0074000);

// A/D converter
inline constexpr Reg32 AD0CR{0xE0034000};
inline constexpr Reg32 AD0GDR{0xE0034004};
inline constexpr Reg32 AD0STAT{0xE0034030};
constexpr Reg32 AD0DRN(unsigned ch) { return {0xE0034010 + 4 * ch}; }
inline constexpr Reg32 AD0DR7 = AD0DRN(7);

}  // namespace fw::chip
