// The free-room rule, and the two sample handlers on the chip models: what
// they write and in which order, called as handlers and taken as the SPI0
// interrupt that feeds the DAC.
#include <gtest/gtest.h>

#include <vector>

#include "firmware/audio/audio.h"
#include "firmware/chip/lpc2103.h"
#include "tests/unit/audio/isr_cases.h"
#include "tests/unit/audio/rig.h"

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

// Even slots count up and odd slots are full scale, so a sent odd slot shows
// at once. The audio clocks are off: only the test calls the handlers.
class SampleIsr : public ::testing::Test {
 protected:
  void SetUp() override {
    rig::boot(rig::consoleOnly());
    ring.assign(1024, 0);
    for (size_t i = 0; i < ring.size(); ++i) ring[i] = i % 2 ? 0x7FFF : static_cast<uint16_t>(i / 2);
    audioRing.audioBuffer = ring.data();
  }
  void TearDown() override { audioRing.audioBuffer = nullptr; }
  std::vector<uint16_t> ring;
};

TEST_F(SampleIsr, SendsEvenSlotsInOrderAndWraps) {
  for (const audio_cases::IsrCase& c : audio_cases::ISR_CASES) {
    rig::Trace trace;
    audioRing.audioSize = c.size;
    audioRing.iPlayPtr = c.start;
    for (uint32_t i = 0; i < c.interrupts; ++i) DAC_ISR();
    EXPECT_EQ(audioRing.iPlayPtr, c.after) << "size " << c.size << " start " << c.start;
    const std::vector<uint32_t> words = trace.writesTo(chip::S0SPDR.addr);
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
  audioRing.audioSize = 512;
  audioRing.iPlayPtr = 0;
  rig::Trace trace;
  for (int i = 0; i < 256; ++i) DAC_ISR();
  for (uint32_t w : trace.writesTo(chip::S0SPDR.addr)) ASSERT_EQ(w, 0u);
}

TEST_F(SampleIsr, EachRunAcknowledgesSendsAndEndsTheInterrupt) {
  using namespace chip;
  for (Isr handler : {&DAC_ISR, &DAC_Silent_ISR}) {
    rig::Trace trace;
    audioRing.audioSize = 512;
    audioRing.iPlayPtr = 4;
    handler();
    const auto& log = trace.log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].addr, S0SPSR.addr);
    EXPECT_FALSE(log[0].write);
    EXPECT_EQ(log[1].addr, S0SPINT.addr);
    EXPECT_TRUE(log[1].write);
    EXPECT_EQ(log[1].value, 1u);
    EXPECT_EQ(log[2].addr, S0SPDR.addr);
    EXPECT_TRUE(log[2].write);
    EXPECT_EQ(log[3].addr, VICVectAddr.addr);
    EXPECT_TRUE(log[3].write);
    EXPECT_EQ(log[3].value, 0u);
  }
}

TEST_F(SampleIsr, SilentHandlerSendsZeroAndKeepsTheIndex) {
  audioRing.audioSize = 512;
  audioRing.iPlayPtr = 6;
  rig::Trace trace;
  for (int i = 0; i < 300; ++i) DAC_Silent_ISR();
  EXPECT_EQ(audioRing.iPlayPtr, 6u);
  EXPECT_EQ(trace.writesTo(chip::S0SPDR.addr), std::vector<uint32_t>(300, 0));
}

// With the clocks running, the SPI0 interrupt plays the ring: the DAC
// receives the even slots in order, one per frame, round the ring and on.
TEST(SampleIsrOnTheBoard, TheDacReceivesTheRingFrameByFrame) {
  rig::boot();
  std::vector<uint16_t> ring(512);
  for (size_t i = 0; i < ring.size(); ++i) ring[i] = i % 2 ? 0x7FFF : static_cast<uint16_t>(0x100 + i);
  audioRing.audioSize = 512;
  audioRing.audioBuffer = ring.data();
  audioStart();   // its console line takes frames of silence to print
  std::vector<int16_t> heard;
  sim::port::system().setAudioSink(
      [](void* ctx, int16_t s, sim::Cycle) { static_cast<std::vector<int16_t>*>(ctx)->push_back(s); },
      &heard);
  for (int i = 0; i < 600 * 24; ++i) sim::port::advance(64);   // 600 frames
  audioStop();
  audioRing.audioBuffer = nullptr;
  sim::port::system().setAudioSink(nullptr, nullptr);
  // Up to one silent frame was already in SPI0 when the handler changed.
  size_t first = 0;
  while (first < heard.size() && heard[first] == 0) ++first;
  ASSERT_LE(first, 2u);
  ASSERT_GE(heard.size(), first + 590);
  for (size_t k = 0; k + first < heard.size() - 2; ++k)
    ASSERT_EQ(static_cast<uint16_t>(heard[first + k]), 0x100 + (2 * k) % 512) << "frame " << k;
}

}  // namespace
