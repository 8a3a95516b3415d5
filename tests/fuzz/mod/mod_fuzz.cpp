// Hostile modules: any bytes as a MOD file, loaded and played for a bounded
// number of frames. The player heap is one array, so a read past a sample's
// block would not trip the sanitizer: the channel bounds are checked instead.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "firmware/mod/mixer.h"
#include "firmware/mod/modload.h"
#include "firmware/mod/modplay.h"
#include "firmware/mod/samplestream.h"
#include "tools/modrender/shim.h"

namespace {

// Every playing channel reads only its own sample's block, or a streamed
// sample through its window, which holds bytes of that sample only (an empty
// window, fill 0, holds none, wherever its base was left). A channel
// whose sample changed to one without data keeps its flag with an end of 0
// until the mixer sees it: nothing is read there.
void checkChannels() {
  // The bytes read ahead lie behind the window's own and inside its buffer.
  for (const fw::StreamWindow& w : fw::streamWindow) {
    if (w.pBuffer == nullptr) continue;
    if (w.iFill > fw::iWindowBytes) __builtin_trap();
    if (w.iNextFill != 0 && (w.iNextAt < w.iFill || w.iNextAt + w.iNextFill > fw::iWindowBytes)) __builtin_trap();
  }
  for (uint32_t i = 0; i < fw::kNumChannels; ++i) {
    const fw::ChannelState& c = fw::Channel[i];
    if ((c.flags & fw::kChannelPlaying) == 0) continue;
    if (c.iSample < 0 || c.iSample >= static_cast<int32_t>(fw::kModNumSamples)) __builtin_trap();
    const fw::SampleInfo& s = fw::sample[c.iSample];
    const fw::StreamWindow& w = fw::streamWindow[i];
    if (c.iEnd > s.iLength) __builtin_trap();
    if (s.pData == nullptr && c.iEnd != 0) {
      if (w.pBuffer == nullptr || w.iSample != c.iSample || (w.iFill != 0 && w.iBase + w.iFill > s.iLength))
        __builtin_trap();
    } else if (c.iEnd != 0 && (c.pData == nullptr || c.pData != s.pData)) {
      __builtin_trap();
    }
    if ((c.flags & fw::kChannelLooping) != 0 && c.iLoopStart >= c.iEnd) __builtin_trap();
    if (c.iPosFrac >= 0x10000 || c.iStepFrac >= 0x10000) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  modhost::setFile(std::vector<uint8_t>(data, data + size));
  modhost::setFramesPerIdle(32);
  modhost::setFrameLimit(40000);
  modhost::setIdleHook(checkChannels);
  modhost::resetCapture();
  fw::playMOD("FUZZ.MOD");
  return 0;
}
