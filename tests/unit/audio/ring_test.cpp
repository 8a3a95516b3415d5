// The free-room rule and the two sample handlers' host form.
#include <gtest/gtest.h>

#include <vector>

#include "firmware/audio/audio.h"
#include "firmware/chip/lpc2103.h"
#include "tests/unit/audio/isr_cases.h"
#include "tests/unit/audio/support/fake_port.h"

namespace {

using namespace fw;

struct RoomCase {
  uint32_t play, mix, size, room;
};

TEST(FreeRoom, FollowsThePlayIndexModuloTheRing) {
  const RoomCase cases[] = {
      {0, 0, 512, 0},       // equal indexes read as full
      {2, 0, 512, 2},       // one frame after the first interrupt
      {2, 10, 512, 504},
      {10, 2, 512, 8},
      {0, 510, 512, 2},
      {510, 0, 512, 510},
      {0, 2, 1024, 1022},
      {1022, 1022, 1024, 0},
  };
  for (const RoomCase& c : cases)
    EXPECT_EQ(audioFreeRoom(c.play, c.mix, c.size), c.room)
        << "play " << c.play << " mix " << c.mix << " size " << c.size;
}

// A ring whose even slots count up and whose odd slots are full scale, so a
// sent odd slot shows at once.
class SampleIsr : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    ring.assign(1024, 0);
    for (size_t i = 0; i < ring.size(); ++i) ring[i] = i % 2 ? 0x7FFF : static_cast<uint16_t>(i / 2);
    audioBuffer = ring.data();
  }
  std::vector<uint32_t> sent() const { return fake::port().writesTo(chip::S0SPDR.addr); }
  std::vector<uint16_t> ring;
};

TEST_F(SampleIsr, SendsEvenSlotsInOrderAndWraps) {
  for (const audio_cases::IsrCase& c : audio_cases::ISR_CASES) {
    fake::reset().logging = true;
    audioSize = c.size;
    iPlayPtr = c.start;
    for (uint32_t i = 0; i < c.interrupts; ++i) DAC_ISR();
    EXPECT_EQ(iPlayPtr, c.after) << "size " << c.size << " start " << c.start;
    const std::vector<uint32_t> words = sent();
    ASSERT_EQ(words.size(), c.interrupts);
    uint32_t slot = c.start;
    for (uint32_t i = 0; i < c.interrupts; ++i) {
      ASSERT_EQ(words[i], slot / 2) << "interrupt " << i;   // the even slot's value
      slot = (slot + 2) % c.size;
    }
  }
}

TEST_F(SampleIsr, FullScaleOddSlotsStaySilent) {
  for (size_t i = 0; i < ring.size(); i += 2) ring[i] = 0;
  audioSize = 512;
  iPlayPtr = 0;
  fake::port().logging = true;
  for (int i = 0; i < 256; ++i) DAC_ISR();
  for (uint32_t w : sent()) ASSERT_EQ(w, 0u);
}

TEST_F(SampleIsr, EachRunAcknowledgesSendsAndEndsTheInterrupt) {
  using namespace chip;
  for (Isr handler : {&DAC_ISR, &DAC_Silent_ISR}) {
    fake::reset().logging = true;
    audioSize = 512;
    iPlayPtr = 4;
    handler();
    const auto& log = fake::port().log;
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].addr, S0SPSR.addr);
    EXPECT_FALSE(log[0].write);
    EXPECT_EQ(log[1].addr, S0SPINT.addr);
    EXPECT_EQ(log[1].value, 1u);
    EXPECT_EQ(log[2].addr, S0SPDR.addr);
    EXPECT_EQ(log[3].addr, VICVectAddr.addr);
    EXPECT_EQ(log[3].value, 0u);
  }
}

TEST_F(SampleIsr, SilentHandlerSendsZeroAndKeepsTheIndex) {
  audioSize = 512;
  iPlayPtr = 6;
  fake::port().logging = true;
  for (int i = 0; i < 300; ++i) DAC_Silent_ISR();
  EXPECT_EQ(iPlayPtr, 6u);
  EXPECT_EQ(sent(), std::vector<uint32_t>(300, 0));
}

}  // namespace
