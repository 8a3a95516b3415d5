// The target's doMix (ARM pass, hand-written ARM channel loop) from the
// arm build's player.elf, run on the simulator's core and chip with the
// memory accelerator on, against the host build of the same pass over the
// same ring, samples and channel records: the ring and the records must
// agree bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "firmware/audio/audio.h"
#include "firmware/mod/mixer.h"
#include "firmware/mod/music.h"
#include "sim/board/system.h"
#include "sim/chip/core.h"
#include "sim/cpu/elf.h"

namespace {

using Core = sim::cpu::Core<sim::Lpc2103>;

constexpr uint32_t kRam = 0x40000000;
constexpr uint32_t kRingAt = 0x40000C02;  // the heap's first payload: 4k + 2
constexpr uint32_t kSamplesAt = 0x40001400;
constexpr uint32_t kSampleBytes = 2048;
constexpr uint32_t kStackTop = 0x40000BB4;
constexpr uint32_t kStop = 0x40001FF0;
constexpr uint32_t kRecordBytes = 64;  // sizeof(ChannelState) on the target
constexpr uint32_t kPos = 20, kPosFrac = 24, kFlags = 36;  // target voice offsets
constexpr uint32_t kRingBuffer = 0, kRingPlay = 4, kRingMix = 8, kRingSize = 12;  // target ring offsets

std::string armDir() {
  const char* env = std::getenv("PLAYER_ARM_DIR");
  return env ? env : PLAYER_ARM_DIR;
}

struct Voice {
  bool playing = false;
  bool looping = false;
  uint32_t offset = 0;  // into the sample block
  uint32_t end = 0, loopStart = 0, pos = 0, posFrac = 0, step = 0, stepFrac = 0;
  int32_t volLeft = 64, volRight = 64;
};

struct Case {
  const char* name;
  uint32_t size, m, p, counter;
  Voice v[4];
  uint32_t ringShift = 0;  // 0: the heap's 4k + 2; 2: word-aligned frames
};

// One ring, sample block and channel set, in both builds.
class TargetMixer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string path = armDir() + "/player.elf";
    if (!std::filesystem::exists(path)) return;
    elf_ = new sim::cpu::Elf;
    std::string error;
    if (!elf_->load(path, error)) {
      delete elf_;
      elf_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete elf_;
    elf_ = nullptr;
  }

  void SetUp() override {
    if (elf_ == nullptr) GTEST_SKIP() << armDir() << "/player.elf: build the arm preset first";
    for (const auto& s : elf_->segments()) {
      if (s.addr < sim::Lpc2103::kFlashSize) board_.chip().loadFlash(s.bytes, s.addr);
      board_.chip().placeInRam(s.bytes, s.runAddr);
    }
    uint64_t t = 0;
    auto& chip = board_.chip();
    chip.write(0xE01FC000, 4, 2, false, t);  // MAMCR: fully enabled
    chip.write(0xE01FC004, 4, 3, false, t);  // MAMTIM: 3 clocks
    chip.write(0xE0070024, 4, 63, false, t); // T2MR3
    std::mt19937 rng(7);
    samples_.resize(kSampleBytes);
    for (uint32_t i = 0; i < kSampleBytes; ++i) samples_[i] = static_cast<uint8_t>(rng());
    for (uint32_t i = 0; i < 16; ++i) samples_[i] = static_cast<uint8_t>(i % 2 ? 0x80 : 0x7F);
    std::memcpy(ram(kSamplesAt), samples_.data(), kSampleBytes);
    ASSERT_EQ(elf_->byName("fw::Channel")->size, 4 * kRecordBytes);
  }

  uint32_t sym(const char* name) {
    const sim::cpu::Symbol* s = elf_->byName(name);
    EXPECT_NE(s, nullptr) << name;
    return s ? s->start() : 0;
  }
  uint8_t* ram(uint32_t addr) { return board_.chip().ram() + (addr - kRam); }
  void put32(uint32_t addr, uint32_t v) { std::memcpy(ram(addr), &v, 4); }
  uint32_t get32(uint32_t addr) { uint32_t v; std::memcpy(&v, ram(addr), 4); return v; }

  static void record(fw::ChannelState& ch, const Voice& v, uint8_t* data) {
    ch = {};
    ch.pData = data + v.offset;
    ch.iEnd = v.end;
    ch.iLoopStart = v.loopStart;
    ch.iPos = v.pos;
    ch.iPosFrac = v.posFrac;
    ch.iStep = v.step;
    ch.iStepFrac = v.stepFrac;
    ch.iVolLeft = v.volLeft;
    ch.iVolRight = v.volRight;
    ch.flags = static_cast<uint8_t>((v.playing ? fw::kChannelPlaying : 0) |
                                    (v.looping ? fw::kChannelLooping : 0) | 0xE0);
  }

  // The record as the target lays it out (4-byte pointers), with fixed
  // values in the fields the mixer must not touch.
  static void targetRecord(const Voice& v, uint8_t* image) {
    for (uint32_t i = 0; i < kRecordBytes; ++i) image[i] = static_cast<uint8_t>(0x5A + i);
    const uint32_t words[] = {kSamplesAt + v.offset, v.end, v.loopStart, v.step, v.stepFrac,
                              v.pos, v.posFrac, static_cast<uint32_t>(v.volLeft),
                              static_cast<uint32_t>(v.volRight)};
    std::memcpy(image, words, sizeof words);
    image[kFlags] = static_cast<uint8_t>((v.playing ? fw::kChannelPlaying : 0) |
                                         (v.looping ? fw::kChannelLooping : 0) | 0xE0);
  }

  // Runs the host pass; its result, and whether it ticked.
  uint32_t runHost(const Case& c, std::vector<uint16_t>& ring, bool& ticked) {
    for (int i = 0; i < 4; ++i) record(fw::Channel[i], c.v[i], samples_.data());
    audioRing.audioBuffer = ring.data();
    audioRing.audioSize = static_cast<uint16_t>(c.size);
    audioRing.iMixPtr = c.m;
    audioRing.iPlayPtr = c.p;
    fw::iFrameCounter = c.counter;
    fw::iFramePeriod = 882;
    fw::iTempoPeriod = 255;  // the tick runs effects only, and there are none
    fw::iTempoCount = 0;
    const uint32_t n = fw::doMix();
    ticked = fw::iTempoCount != 0;
    return n;
  }

  // Runs the target pass on the core; its result, and whether it ticked.
  uint32_t runTarget(const Case& c, const std::vector<uint16_t>& ring, uint32_t ringAt, bool& ticked,
                     uint64_t* cycles = nullptr) {
    std::memcpy(ram(ringAt), ring.data(), ring.size() * 2);
    const uint32_t channel = sym("fw::Channel");
    for (int i = 0; i < 4; ++i) {
      targetRecord(c.v[i], written_[i]);
      std::memcpy(ram(channel + i * kRecordBytes), written_[i], kRecordBytes);
    }
    const uint32_t r = sym("audioRing");
    put32(r + kRingBuffer, ringAt);
    uint16_t size = static_cast<uint16_t>(c.size);
    std::memcpy(ram(r + kRingSize), &size, 2);
    put32(r + kRingMix, c.m);
    put32(r + kRingPlay, c.p);
    put32(sym("fw::iFrameCounter"), c.counter);
    put32(sym("fw::iFramePeriod"), 882);
    const sim::cpu::Symbol* entry = elf_->byName("fw::doMix()");
    if (entry == nullptr) entry = elf_->byName("fw::doMix");
    EXPECT_NE(entry, nullptr);
    const uint32_t tick = sym("fw::FrameInterrupt()");
    Core core(board_.chip());
    core.reset();
    core.setCpsr(0x1F | 0xC0 | (entry->thumb() ? sim::cpu::kThumbBit : 0));
    core.setReg(13, kStackTop);
    core.setReg(14, kStop | 1);
    core.setReg(15, entry->start());
    core.addBreakpoint(kStop);
    core.addBreakpoint(tick);
    ticked = false;
    const uint64_t start = core.cycles();
    for (int stops = 0; stops < 3; ++stops) {
      uint64_t deadline = core.cycles() + 2000000;
      core.run(deadline);
      if (core.pc() == tick) {
        // Stands in for the sequencer: returns at once.
        ticked = true;
        const uint32_t lr = core.reg(14);
        core.setCpsr((core.cpsr() & ~sim::cpu::kThumbBit) | ((lr & 1) ? sim::cpu::kThumbBit : 0));
        core.setReg(15, lr & ~1u);
        continue;
      }
      break;
    }
    EXPECT_EQ(core.pc(), kStop) << c.name << ": did not return";
    if (cycles) *cycles = core.cycles() - start;
    return core.reg(0);
  }

  // Runs both builds on a case and compares everything the pass may touch.
  void compare(const Case& c) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(static_cast<uint32_t>(c.m * 31 + c.p));
    std::vector<uint16_t> ring(c.size);
    for (auto& h : ring) h = static_cast<uint16_t>(rng());
    ring[0] = 0x7FFF;  // carries between halves must never leak
    if (c.size > 3) ring[3] = 0xFFFF;
    std::vector<uint16_t> host = ring;
    bool hostTick = false, targetTick = false;
    const uint32_t hostN = runHost(c, host, hostTick);
    const uint32_t ringAt = kRingAt + c.ringShift;
    const uint32_t targetN = runTarget(c, ring, ringAt, targetTick);
    EXPECT_EQ(targetN, hostN);
    EXPECT_EQ(targetTick, hostTick);
    EXPECT_EQ(get32(sym("audioRing") + kRingMix), audioRing.iMixPtr);
    EXPECT_EQ(get32(sym("fw::iFrameCounter")), fw::iFrameCounter);
    for (uint32_t i = 0; i < c.size; ++i) {
      uint16_t t;
      std::memcpy(&t, ram(ringAt + 2 * i), 2);
      ASSERT_EQ(t, host[i]) << "slot " << i;
    }
    for (int i = 0; i < 4; ++i) {
      const uint8_t* t = ram(sym("fw::Channel") + i * kRecordBytes);
      const fw::ChannelState& hc = fw::Channel[i];
      uint32_t pos, frac;
      std::memcpy(&pos, t + kPos, 4);
      std::memcpy(&frac, t + kPosFrac, 4);
      EXPECT_EQ(pos, hc.iPos) << "channel " << i;
      EXPECT_EQ(frac, hc.iPosFrac) << "channel " << i;
      EXPECT_EQ(t[kFlags], hc.flags) << "channel " << i;
      // The mixer writes back nothing else.
      for (uint32_t b = 0; b < kRecordBytes; ++b) {
        if ((b >= kPos && b < kPosFrac + 4) || b == kFlags) continue;
        EXPECT_EQ(t[b], written_[i][b]) << "channel " << i << " byte " << b;
      }
    }
  }

  // Random passes; with nearEnds the voices start a few points before their
  // end or in short loops, so that ends and wraps fall inside the blocks of
  // every loop form (slow, pairs, every frame); with fullMix every voice has
  // a full-mix volume in the even slot alone.
  void randomPasses(uint32_t seed, int rounds, bool nearEnds, bool fullMix = false) {
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t lo, uint32_t hi) { return static_cast<uint32_t>(lo + rng() % (hi - lo + 1)); };
    for (int round = 0; round < rounds; ++round) {
      Case c{"random", 512, 0, 0, 0, {}, 0};
      c.m = 2 * pick(0, 255);
      c.p = 2 * pick(0, 255);
      c.counter = pick(1, 300);
      c.ringShift = 2 * (rng() & 1);
      for (Voice& v : c.v) {
        if (pick(0, 4) == 0) continue;
        v.playing = true;
        v.looping = pick(0, 1);
        v.offset = pick(0, 1000);
        v.end = pick(1, 1000);
        v.loopStart = pick(0, v.end - 1);
        v.pos = pick(0, v.end + 2);
        v.posFrac = pick(0, 0xFFFF);
        v.step = pick(0, 3) == 0 ? pick(1, 3) : 0;
        v.stepFrac = pick(0, 0xFFFF);
        v.volLeft = static_cast<int32_t>(pick(0, 128)) - 64;
        v.volRight = pick(0, 3) == 0 ? -v.volLeft : static_cast<int32_t>(pick(0, 128)) - 64;
        // A pan to one side, as every channel starts.
        if (pick(0, 2) == 0) (pick(0, 1) ? v.volLeft : v.volRight) = 0;
        if (fullMix) {
          v.volLeft = fw::kFullMixGain * static_cast<int32_t>(pick(0, 64));
          v.volRight = 0;
        }
        if (nearEnds) {
          v.end = pick(2, 60);
          v.loopStart = v.end - pick(1, std::min<uint32_t>(v.end, 6));
          v.pos = v.end - pick(1, std::min<uint32_t>(v.end, 12));
          if (pick(0, 1) == 0) v.stepFrac = pick(0, 0x2FFF);
        }
      }
      compare(c);
      if (HasFatalFailure()) return;
    }
  }

  static sim::cpu::Elf* elf_;
  sim::System board_;
  std::vector<uint8_t> samples_;
  uint8_t written_[4][kRecordBytes];
};
sim::cpu::Elf* TargetMixer::elf_ = nullptr;

// Shorthands: a playing one-shot voice and a looping one.
Voice shot(uint32_t offset, uint32_t end, uint32_t step, uint32_t frac, int32_t l, int32_t r) {
  Voice v;
  v.playing = true;
  v.offset = offset;
  v.end = end;
  v.step = step;
  v.stepFrac = frac;
  v.volLeft = l;
  v.volRight = r;
  return v;
}
Voice loop(uint32_t offset, uint32_t start, uint32_t end, uint32_t step, uint32_t frac, int32_t l, int32_t r) {
  Voice v = shot(offset, end, step, frac, l, r);
  v.looping = true;
  v.loopStart = start;
  return v;
}
Voice at(Voice v, uint32_t pos, uint32_t frac) {
  v.pos = pos;
  v.posFrac = frac;
  return v;
}

TEST_F(TargetMixer, MatchesTheHostPassBitForBit) {
  const Voice off;
  const Case cases[] = {
      {"storing alone, slow step", 512, 0, 256, 882, {shot(0, 1500, 0, 0x3000, 64, 64), off, off, off}},
      {"storing alone, word-aligned", 512, 0, 256, 882, {shot(0, 1500, 0, 0x3000, 64, 64), off, off, off}, 2},
      {"four voices, mixed steps and pans", 512, 0, 256, 882,
       {shot(0, 1500, 0, 0x4CCD, 64, 0), shot(100, 1900, 1, 0x8000, 0, 64),
        shot(300, 1700, 0, 0x0123, 37, -23), shot(50, 1200, 2, 0xFFFF, -64, 64)}},
      {"four voices, word-aligned", 512, 0, 256, 882,
       {shot(0, 1500, 0, 0x4CCD, 64, 0), shot(100, 1900, 1, 0x8000, 0, 64),
        shot(300, 1700, 0, 0x0123, 37, -23), shot(50, 1200, 2, 0xFFFF, -64, 64)}, 2},
      {"surround and odd volumes", 512, 10, 300, 882,
       {off, shot(7, 900, 0, 0xF000, 64, -64), shot(9, 900, 1, 0, -1, 1), shot(11, 900, 0, 0x10, 63, -63)}},
      {"storing voice ends mid-block", 512, 0, 256, 882,
       {shot(0, 10, 1, 0, 64, 64), shot(20, 1000, 0, 0x2000, 30, 30), off, off}},
      {"storing voice ends alone", 512, 0, 256, 882, {shot(0, 10, 1, 0, 64, 64), off, off, off}},
      {"storing voice ends alone, word-aligned", 512, 0, 256, 882, {shot(0, 10, 1, 0, 64, 64), off, off, off}, 2},
      {"later voice ends, slow", 512, 0, 256, 882,
       {shot(0, 1000, 0, 0x2000, 20, 20), at(shot(40, 50, 0, 0x9000, -64, 50), 45, 0x8000), off, off}},
      {"loop 4..8 at step 3", 512, 0, 256, 882, {loop(0, 4, 8, 3, 0, 64, 64), off, off, off}},
      // The storing voice's slow form at 4k + 2: an end, a short loop and an
      // end in the block's last few words, each under a later voice.
      {"storing slow voice ends mid-block", 512, 0, 256, 882,
       {at(shot(0, 20, 0, 0x4000, 64, -23), 12, 0xC000), shot(30, 900, 0, 0x1800, 20, 20), off, off}},
      {"storing slow voice loops 5..8", 512, 0, 256, 882,
       {loop(0, 5, 8, 0, 0x5555, 64, -64), shot(30, 900, 0, 0x1800, -7, 20), off, off}},
      {"storing slow voice ends in the last words", 512, 0, 256, 882,
       {at(shot(0, 40, 0, 0x0100, -64, 64), 39, 0x8400), off, off, off}},
      // Adding voices below the pair form's limit: ends and a short loop in
      // either frame of a pair, at 4k + 2 and word-aligned.
      {"slow adding voices end and loop in pairs", 512, 0, 256, 882,
       {shot(0, 1500, 0, 0x3000, 64, 64), at(shot(40, 44, 0, 0x2000, -64, 50), 41, 0x1000),
        loop(100, 3, 6, 0, 0x27FF, 17, -64), at(shot(200, 230, 0, 0x0100, 33, 12), 229, 0xC000)}},
      {"slow adding voices end and loop in pairs, word-aligned", 512, 0, 256, 882,
       {shot(0, 1500, 0, 0x3000, 64, 64), at(shot(40, 44, 0, 0x2000, -64, 50), 41, 0x1000),
        loop(100, 3, 6, 0, 0x27FF, 17, -64), at(shot(200, 230, 0, 0x0100, 33, 12), 229, 0xC000)}, 2},
      {"slow adding voices in an odd block", 512, 0, 400, 11,
       {shot(0, 1500, 0, 0x3000, 64, 64), at(shot(40, 44, 0, 0x2000, -64, 50), 43, 0xF000), off,
        loop(100, 3, 6, 0, 0x27FF, 17, -64)}},
      // One volume 0 with a slow step at 4k + 2: each slot alone, storing
      // and adding, with ends, short loops and block lengths that leave
      // every remainder of the unrolled passes.
      {"one-sided voices, storing even", 512, 0, 256, 882,
       {shot(0, 1500, 0, 0x3000, -64, 0), shot(40, 900, 0, 0x4000, 0, 64), shot(80, 900, 0, 0x7FFF, 37, 0),
        shot(120, 900, 0, 0x0100, 0, -17)}},
      {"one-sided voices, storing odd", 512, 0, 256, 882,
       {shot(0, 1500, 0, 0x3000, 0, 64), shot(40, 900, 0, 0x4000, 64, 0), off, shot(120, 900, 0, 0x2000, 0, 5)}},
      {"one-sided voices end and loop", 512, 0, 256, 882,
       {at(shot(0, 20, 0, 0x4000, 64, 0), 12, 0xC000), at(shot(40, 44, 0, 0x2000, 0, -64), 41, 0x1000),
        loop(100, 3, 6, 0, 0x27FF, 17, 0), at(shot(200, 230, 0, 0x0100, 0, 12), 229, 0xC000)}},
      {"one-sided odd storing voice ends", 512, 0, 256, 882,
       {at(shot(0, 20, 0, 0x4000, 0, 64), 12, 0xC000), loop(40, 1, 3, 0, 0x6000, 0, 30), off, off}},
      {"one-sided voices in odd blocks", 512, 0, 400, 13,
       {shot(0, 1500, 0, 0x3000, 64, 0), shot(3, 1500, 0, 0x4100, 0, 64), off, shot(9, 1500, 0, 0x100, 0, 1)}},
      {"one-sided voices in a block of 6", 512, 0, 400, 6,
       {shot(0, 1500, 0, 0x7000, 0, 64), shot(3, 1500, 0, 0x4100, 64, 0), off, off}},
      {"one-sided voices, every frame", 512, 0, 256, 882,
       {shot(0, 1500, 0, 0xB64C, 64, 0), shot(40, 900, 1, 0x7100, 0, -64), shot(80, 900, 2, 0, -37, 0),
        shot(120, 900, 0, 0x8000, 0, 17)}},
      {"one-sided every-frame voices end and loop", 512, 0, 256, 882,
       {at(shot(0, 30, 1, 0x4000, 0, 64), 12, 0xC000), at(shot(40, 64, 0, 0xF000, 64, 0), 41, 0x1000),
        loop(100, 3, 9, 2, 0x2000, 0, 17), at(loop(200, 0, 5, 1, 0xFFFF, -12, 0), 4, 0xFFFF)}},
      {"one-sided every-frame storing odd voice ends in an odd block", 512, 0, 400, 13,
       {at(shot(0, 20, 1, 0x8000, 0, 64), 9, 0), loop(40, 1, 3, 3, 0, 30, 0), off, off}},
      {"one-sided voices, one frame", 512, 0, 400, 1,
       {shot(0, 1500, 0, 0x7FFF, 0, 64), shot(3, 1500, 0, 0x7000, 64, 0), off, off}},
      {"later voice ends, every frame", 512, 0, 256, 882,
       {shot(0, 1000, 0, 0x2000, 20, 20), shot(40, 77, 1, 0x4000, -64, 50), off, off}},
      {"fractions either side of the every-frame form", 512, 0, 256, 882,
       {shot(0, 60, 0, 0xB64C, 64, 23), loop(100, 3, 40, 0, 0xA000, -50, 50), loop(200, 0, 9, 0, 0x9FFF, 17, -64),
        shot(300, 350, 0, 0xFFFF, 64, 64)}},
      {"every-frame voices end in an odd block, word-aligned", 512, 0, 400, 13,
       {shot(0, 5, 2, 0, 64, -64), shot(40, 47, 1, 0xF000, 33, 64), off, off}, 2},
      {"loops, fast and slow", 512, 0, 256, 882,
       {loop(200, 10, 30, 0, 0xC000, 64, 64), loop(300, 0, 5, 1, 0x1000, -40, 40), off,
        loop(600, 2, 3, 0, 0x8000, 12, 50)}},
      {"first voice already ended hands over storing", 512, 0, 256, 882,
       {at(shot(0, 100, 0, 0x4000, 64, 64), 100, 0), shot(10, 500, 0, 0x4000, 30, 40), off, off}},
      {"ended looping voice restarts at its loop", 512, 0, 256, 882,
       {at(loop(0, 20, 40, 0, 0x5000, 64, 64), 40, 0x1234), off, off, off}},
      {"room cut at the ring's end", 512, 500, 100, 882,
       {shot(0, 1500, 0, 0x3000, 64, 64), shot(5, 1500, 1, 0x3000, 64, 64), off, off}},
      {"tick boundary", 512, 0, 400, 5, {shot(0, 1500, 0, 0x3000, 64, 64), off, off, off}},
      {"odd block of 9 frames", 512, 0, 400, 9,
       {shot(0, 1500, 0, 0x7000, 64, 64), shot(3, 1500, 1, 0x100, 64, 64), off, off}},
      {"one frame", 512, 0, 400, 1, {shot(0, 1500, 0, 0xFFFF, 64, 64), shot(3, 1500, 0, 1, 64, 64), off, off}},
      {"one frame, word-aligned", 512, 0, 400, 1,
       {shot(0, 1500, 0, 0xFFFF, 64, 64), shot(3, 1500, 0, 1, 64, 64), off, off}, 2},
      {"standing still", 512, 0, 256, 882, {shot(0, 1500, 0, 0, 64, 64), shot(1, 1500, 0, 0, -64, 64), off, off}},
      {"zero frames at a tick", 512, 0, 256, 0, {shot(0, 1500, 0, 0x3000, 64, 64), off, off, off}},
      // The full mix: every voice in the even slot at up to 64 x 32; four
      // on the sample's extreme points reach -32768 and 32512.
      {"full mix on the extreme points", 512, 0, 256, 882,
       {loop(0, 0, 16, 0, 0x8000, 2048, 0), loop(2, 0, 14, 0, 0x8000, 2048, 0),
        loop(4, 0, 12, 0, 0x8000, 2048, 0), loop(6, 0, 10, 0, 0x8000, 2048, 0)}},
      {"full mix on the extreme points, word-aligned", 512, 0, 256, 882,
       {loop(0, 0, 16, 0, 0x8000, 2048, 0), loop(2, 0, 14, 0, 0x8000, 2048, 0),
        loop(4, 0, 12, 0, 0x8000, 2048, 0), loop(6, 0, 10, 0, 0x8000, 2048, 0)}, 2},
      {"full mix, mixed steps, ends and volumes", 512, 0, 400, 13,
       {at(shot(0, 20, 0, 0x4000, 2048, 0), 12, 0xC000), shot(100, 1900, 1, 0x8000, 1280, 0),
        loop(300, 3, 6, 0, 0x27FF, 32, 0), shot(50, 1200, 2, 0xFFFF, 0, 0)}},
      {"nothing playing: fill and wrap", 512, 384, 100, 882, {off, off, off, off}},
      {"only an ended voice: fill", 512, 0, 256, 882, {at(shot(0, 100, 0, 1, 64, 64), 200, 0), off, off, off}},
      {"full ring", 512, 40, 40, 882, {shot(0, 1500, 0, 0x3000, 64, 64), off, off, off}},
      {"below the threshold", 512, 0, 200, 882, {shot(0, 1500, 0, 0x3000, 64, 64), off, off, off}},
  };
  for (const Case& c : cases) compare(c);
}

TEST_F(TargetMixer, MatchesTheHostOnRandomChannels) { randomPasses(2024, 60, false); }
TEST_F(TargetMixer, MatchesTheHostNearEndsAndShortLoops) { randomPasses(77, 300, true); }
TEST_F(TargetMixer, MatchesTheHostInTheFullMix) {
  randomPasses(19, 40, false, true);
  randomPasses(23, 150, true, true);
}

}  // namespace
