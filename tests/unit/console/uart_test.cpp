// UART0 driver on the simulator's UART model through the host port: what the
// line does (bit rate, frame, bytes and their timing), not what the code says.
#include <gtest/gtest.h>

#include <string>

#include "firmware/chip/lpc2103.h"
#include "firmware/console/uart.h"
#include "sim/port/port.h"

namespace {

namespace chip = fw::chip;
constexpr uint32_t kLcrDlab = 0x80;
constexpr uint32_t kIirFifosOn = 0xC0;

class Uart0 : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::port::reset();
    chip::write(chip::VPBDIV, 1);  // PCLK = CCLK, as systemInit leaves it
  }
  sim::Uart& model() { return sim::port::system().chip().uart0(); }
  std::string sent() {
    std::string s;
    for (const auto& b : sim::port::system().consoleOut()) s.push_back(static_cast<char>(b.byte));
    return s;
  }
};

// The divisor latch as the UART holds it, read with DLAB briefly set.
uint32_t latchedDivisor() {
  const uint32_t lcr = chip::read(chip::U0LCR);
  chip::write(chip::U0LCR, lcr | kLcrDlab);
  const uint32_t d = chip::read(chip::U0DLL) | chip::read(chip::U0DLM) << 8;
  chip::write(chip::U0LCR, lcr);
  return d;
}

TEST_F(Uart0, InitProgramsDivisorLineAndFifos) {
  struct Case {
    uint16_t divisor;
    uint8_t mode, fifo;
    uint32_t pinselBefore, pinselAfter;
    unsigned frameBits;
  };
  const Case cases[] = {
      {37, 3, 0x81, 0x00000000, 0x00000005, 10},   // 8N1, what main asks for
      {0x1234, 0x83, 0x07, 0xAAAAAAAA, 0xAAAAAAA5, 10},  // DLAB bit in mode is dropped
      {2, 0x1B, 0x00, 0x0A0A008F, 0x0A0A0085, 11},  // 8E1, FIFOs left off
  };
  for (const Case& c : cases) {
    SetUp();
    chip::write(chip::PINSEL0, c.pinselBefore);
    chip::write(chip::U0IER, 0x07);
    fw::uart0Init(c.divisor, c.mode, c.fifo);
    EXPECT_EQ(chip::read(chip::PINSEL0), c.pinselAfter) << c.divisor;
    EXPECT_EQ(chip::read(chip::U0LCR), c.mode & ~kLcrDlab) << "divisor latch closed again";
    EXPECT_EQ(chip::read(chip::U0IER), 0u) << "no UART interrupts";
    EXPECT_EQ(chip::read(chip::U0IIR) & kIirFifosOn, (c.fifo & 1u) ? kIirFifosOn : 0u);
    EXPECT_EQ(latchedDivisor(), c.divisor);
    EXPECT_EQ(model().frameCycles(), 16u * c.divisor * c.frameBits) << c.divisor;
  }
}

TEST_F(Uart0, PutchWaitsForTheTransmitterSoNothingIsLost) {
  fw::uart0Init(37, 3, 0x81);
  const sim::Cycle frame = model().frameCycles();
  ASSERT_EQ(frame, 5920u);  // 67.7376 MHz / (16 x 37) = 114,422 bit/s, 10 bits
  // More than the 16-byte FIFO holds: only waiting for THRE keeps every byte.
  const std::string text = "0123456789ABCDEFGHIJ\n";
  const sim::Cycle start = sim::port::now();
  EXPECT_EQ(*fw::uart0Puts(text.c_str()), '\0');
  EXPECT_GE(sim::port::now() - start, (text.size() - 2) * frame) << "returned before the line took it";
  sim::port::advance(3 * frame);
  EXPECT_EQ(sent(), text) << "bytes unchanged, no CR added";
  const auto& out = sim::port::system().consoleOut();
  for (size_t i = 1; i < out.size(); ++i) {
    EXPECT_GE(out[i].at - out[i - 1].at, frame) << "byte " << i;
    EXPECT_LE(out[i].at - out[i - 1].at, frame + 64) << "byte " << i << ": line left idle";
  }
}

TEST_F(Uart0, PutchSendsTheLowByteAndReturnsIt) {
  fw::uart0Init(37, 3, 0x81);
  EXPECT_EQ(fw::uart0Putch(0x1C3), 0xC3);
  EXPECT_EQ(fw::uart0Putch(-1), 0xFF);
  sim::port::advance(3 * model().frameCycles());
  EXPECT_EQ(sent(), "\xC3\xFF");
}

TEST_F(Uart0, QueuedBytesGoOutAFifoAtATimeAheadOfLaterOnes) {
  fw::uart0Init(37, 3, 0x81);
  const sim::Cycle frame = model().frameCycles();
  const std::string reply = "T2TC: 12 CAP2.2: 63 MR1: 32 MR3: 63 Vol: 25\r\n";
  for (char c : reply) fw::uart0Queue(static_cast<unsigned char>(c));
  unsigned drains = 0, waiting = 0;
  for (bool empty = false; !empty; ++drains) {
    const sim::Cycle before = sim::port::now();
    empty = fw::uart0Drain();
    EXPECT_LT(sim::port::now() - before, frame / 4) << "a drain never waits for the line";
    while (!(chip::read(chip::U0LSR) & chip::ULSR_THRE)) sim::port::advance(frame / 8), ++waiting;
  }
  EXPECT_EQ(drains, (reply.size() + 15) / 16) << "a FIFO's 16 bytes per empty transmitter";
  EXPECT_GT(waiting, 0u);
  // Queued again, then a byte sent at once: the line keeps the order given.
  fw::uart0Queue('<');
  fw::uart0Putch('>');
  sim::port::advance(3 * frame);
  EXPECT_EQ(sent(), reply + "<>");
}

TEST_F(Uart0, GetchNeverWaitsAndKeeps0xFFApartFromEmpty) {
  fw::uart0Init(37, 3, 0x81);
  const sim::Cycle frame = model().frameCycles();
  EXPECT_EQ(fw::uart0Getch(), -1);
  sim::port::system().consoleInput(std::string("\xFF" "A\0", 3), sim::port::now());
  EXPECT_EQ(fw::uart0Getch(), -1) << "first stop bit not ended yet";
  sim::port::advance(4 * frame);
  EXPECT_EQ(fw::uart0Getch(), 255);
  EXPECT_EQ(fw::uart0Getch(), 'A');
  EXPECT_EQ(fw::uart0Getch(), 0);
  const sim::Cycle before = sim::port::now();
  EXPECT_EQ(fw::uart0Getch(), -1);
  EXPECT_LT(sim::port::now() - before, frame / 10) << "an empty read returns at once";
}

}  // namespace
