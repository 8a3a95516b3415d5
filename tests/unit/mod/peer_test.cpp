// Song lengths and the full mix's loudness against two independent players,
// once our lead-in is taken into account: six effect ticks come first, so row
// 0 is read after 7 x 882 frames.
#include <algorithm>
#include <cmath>

#include <cstring>

#include "tests/unit/mod/fixture.h"
#include "tests/unit/mod/peers.h"

namespace {

using peers::correlation;
using peers::envelope;
using peers::openmptRender;
using peers::xmpFrames;

constexpr uint64_t kLeadIn = 7 * 882;

std::vector<int8_t> beyondSample;
bool beyondChecked = false;
void checkBeyond() {
  if (beyondChecked) return;
  beyondChecked = true;
  ASSERT_NE(fw::sample[1].pData, nullptr);
  EXPECT_EQ(0, std::memcmp(fw::sample[1].pData, beyondSample.data(), beyondSample.size()));
}

TEST(Peers, SongLengthsAgree) {
  for (const auto& [name, module] : modgen::suite()) {
    if (name == "EFFECTS.MOD") continue;  // F20 is a speed here, a tempo in the peers
    const std::vector<uint8_t> file = modgen::write(module);
    if (name == "BEYOND.MOD") beyondSample = module.samples[1].data;
    beyondChecked = false;
    modhost::setFile(file);
    modhost::setIdleHook(name == "BEYOND.MOD" ? checkBeyond : nullptr);
    modhost::setFrameLimit(0);
    modhost::resetCapture();
    fw::playMOD(name.c_str());
    modhost::setIdleHook(nullptr);
    const uint64_t ours = modhost::mixedFrames() - kLeadIn;
    EXPECT_EQ(ours, openmptRender(file).size()) << name;
    EXPECT_EQ(ours, xmpFrames(file)) << name;
    if (name == "BEYOND.MOD") {
      EXPECT_TRUE(beyondChecked);
    }
  }
}

// Four channels entering one by one at different volumes, each panned its
// own way, then fading at different speeds: a loudness that moves over a
// wide range, with every channel heard.
modgen::Module fourVoices() {
  modgen::Module m = modtest::oneNote(modgen::saw(64, 64));
  m.samples[1].data = modgen::square(64, 32);
  m.samples[1].loopLength = 64;
  const int periods[4] = {428, 320, 254, 214};
  for (int ch = 0; ch < 4; ++ch) {
    modtest::put(m, ch * 6, ch, periods[ch], 1 + ch % 2, 0xC, 64 - 12 * ch);
    modtest::put(m, 26 + ch * 4, ch, 0, 0, 0xA, 1 + ch);
    for (int row = 27 + ch * 4; row < 64; ++row) modtest::put(m, row, ch, 0, 0, 0xA, 1 + ch);
  }
  modtest::put(m, 2, 1, 0, 0, 0x8, 0x40);
  modtest::put(m, 2, 2, 0, 0, 0x8, 0xA4);
  return m;
}

double peakDb(const std::vector<int16_t>& pcm, size_t from, size_t n) {
  int top = 1;
  for (size_t i = from; i < from + n; ++i) top = std::max(top, std::abs(static_cast<int>(pcm[i])));
  return 20 * std::log10(top / 32768.0);
}

TEST(Peers, FullMixFollowsTheirLoudness) {
  const std::vector<uint8_t> file = modgen::write(fourVoices());
  const std::vector<int16_t> peer = openmptRender(file);
  modhost::setFile(file);
  modhost::setFrameLimit(0);
  modhost::resetCapture();
  fw::SetFullMix(true);
  fw::playMOD("FOUR.MOD");
  fw::SetFullMix(false);
  const std::vector<int16_t>& ours = modhost::sent();
  // Row 0 is sent after the ring's first 256 fill frames and six lead-in ticks.
  const size_t start = 256 + 6 * 882;
  ASSERT_GT(ours.size(), start);
  const size_t blocks = std::min(ours.size() - start, peer.size()) / 1024;
  ASSERT_GT(blocks, 100u);
  const double r = correlation(envelope(ours, start, blocks), envelope(peer, 0, blocks));
  const double ourPeak = peakDb(ours, start, blocks * 1024), peerPeak = peakDb(peer, 0, blocks * 1024);
  std::printf("full mix against openmpt: envelope correlation %.4f, peak %.1f dBFS against %.1f dBFS\n", r,
              ourPeak, peerPeak);
  EXPECT_GE(r, 0.99);
  EXPECT_LE(std::abs(ourPeak - peerPeak), 6.0);
}

}  // namespace
