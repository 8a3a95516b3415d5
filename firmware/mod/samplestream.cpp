// Streamed samples: the windows, their refills through the file layer, and
// the split of a mixing block into parts that stay inside a window.
#include "firmware/mod/samplestream.h"

#include "firmware/audio/audio.h"
#include "firmware/memory/heap.h"
#include "firmware/mod/modplay.h"
#include "firmware/storage/efs.h"

namespace fw {

constinit StreamWindow streamWindow[kNumChannels] = {{nullptr, 0, 0, kNoStream},
                                                     {nullptr, 0, 0, kNoStream},
                                                     {nullptr, 0, 0, kNoStream},
                                                     {nullptr, 0, 0, kNoStream}};
constinit uint32_t iSampleData = 0;
constinit uint8_t* pSampleRoom = nullptr;
constinit uint32_t iSampleRoomBytes = 0;

namespace {

constexpr uint32_t kFracBits = 16;
// The card's block: a read within one costs one block transfer.
constexpr uint32_t kCardBlock = 512;
// Frames of the longest mixing pass: what a refill ahead of it must cover.
constexpr uint32_t kPassFrames = 256;

uint32_t channelOf(const ChannelState& ch) { return static_cast<uint32_t>(&ch - Channel); }

uint32_t sampleOffset(uint32_t i) {
  uint32_t at = iSampleData;
  for (uint32_t j = 0; j < i; ++j) at += sample[j].iLength;
  return at;
}

// Position after f frames from pos, before any end or loop: the mixer's
// fraction carries once each time it passes 65536.
uint32_t positionAfter(const ChannelState& c, uint32_t pos, uint32_t f) {
  return pos + f * c.iStep + ((c.iPosFrac + f * c.iStepFrac) >> kFracBits);
}

// Frames, up to n, after each of which the position is still below limit.
uint32_t framesBelow(const ChannelState& c, uint32_t pos, uint32_t limit, uint32_t n) {
  if (positionAfter(c, pos, n) < limit) return n;
  uint32_t lo = 0, hi = n;
  while (hi - lo > 1) {
    const uint32_t mid = (lo + hi) / 2;
    if (positionAfter(c, pos, mid) < limit) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

bool holds(const StreamWindow& w, uint32_t pos) {
  return w.iFill != 0 && pos >= w.iBase && pos < w.iBase + w.iFill;
}

// Moves the window to start at pos, or at the loop start when that holds the
// whole loop, keeping the bytes it already has; bytes past the file's end
// read as 0. It stops at the card block's end when the bytes up to there
// still hold `need` from pos on, so that a refill costs one block transfer
// and the next starts on a block. False when the card failed.
bool refill(StreamWindow& w, const ChannelState& c, uint32_t pos, uint32_t need) {
  const SampleInfo& s = sample[w.iSample];
  uint32_t from = pos;
  if ((c.flags & kChannelLooping) != 0 && pos >= c.iLoopStart &&
      c.iEnd - c.iLoopStart <= kStreamWindowBytes) {
    from = c.iLoopStart;
  }
  uint32_t fill = s.iLength - from;
  if (fill > kStreamWindowBytes) fill = kStreamWindowBytes;
  uint32_t kept = 0;
  if (holds(w, from)) {
    kept = w.iBase + w.iFill - from;
    if (kept > fill) kept = fill;
    for (uint32_t i = 0; i < kept; ++i) w.pBuffer[i] = w.pBuffer[from - w.iBase + i];
  }
  const uint32_t at = sampleOffset(static_cast<uint32_t>(w.iSample)) + from + kept;
  const uint32_t blockEnd = kCardBlock - at % kCardBlock;
  if (kept + blockEnd < fill && from + kept + blockEnd >= pos + need) fill = kept + blockEnd;
  const uint32_t want = fill - kept;
  const uint32_t inFile = at >= fp.size ? 0 : (fp.size - at < want ? fp.size - at : want);
  const uint32_t got = file_fread(&fp, at, want, w.pBuffer + kept);
  w.iBase = from;
  if (got < inFile) {
    w.iFill = 0;
    return false;
  }
  for (uint32_t i = kept + got; i < fill; ++i) w.pBuffer[i] = 0;
  w.iFill = static_cast<uint16_t>(fill);
  return true;
}

// pData such that pData + position lands in the window.
uint8_t* windowData(const StreamWindow& w) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(w.pBuffer) - w.iBase);
}

// Mixes a streamed channel in parts. Each part stops before the first frame
// that would read past the window; a frame that wraps to a loop start the
// window does not hold is mixed alone, with the loop start moved to its own
// position: the byte read after a wrap is not used, as the next part reads
// its first point again.
bool mixStreamed(ChannelState& c, StreamWindow& w, uint16_t* out, uint32_t n, bool store) {
  const bool looping = (c.flags & kChannelLooping) != 0;
  if (c.iPos >= c.iEnd) {
    if (!looping) return mixChannel(c, out, n, store);
    c.iPos = c.iLoopStart;
  }
  uint32_t done = 0;
  bool move = !holds(w, c.iPos);
  while (done < n && (c.flags & kChannelPlaying) != 0) {
    uint16_t* at = out + 2 * done;
    const uint32_t pos = c.iPos;
    if ((move || !holds(w, pos)) && !refill(w, c, pos, positionAfter(c, pos, n - done) - pos + 1)) {
      // A card fault silences the channel; the pass goes on without it.
      c.flags = static_cast<uint8_t>(c.flags & ~kChannelPlaying);
      if (done == 0) return false;
      break;
    }
    move = false;
    c.pData = windowData(w);
    const uint32_t held = w.iBase + w.iFill;
    uint32_t k = n - done;
    if (c.iEnd > held || (looping && c.iLoopStart < w.iBase)) {
      const uint32_t limit = c.iEnd < held ? c.iEnd : held;
      k = framesBelow(c, pos, limit, k);
      if (k == 0 && limit == c.iEnd) {
        const uint32_t loopStart = c.iLoopStart;
        c.iLoopStart = pos;
        mixChannel(c, at, 1, store);
        c.iLoopStart = loopStart;
        c.iPos = loopStart;
        ++done;
        continue;
      }
      if (k == 0) {
        move = true;
        continue;
      }
    }
    mixChannel(c, at, k, store);
    done += k;
  }
  if (store) {
    for (uint32_t i = 2 * done; i < 2 * n; ++i) out[i] = 0;
  }
  return true;
}

}  // namespace

bool openStreams() {
  for (StreamWindow& w : streamWindow) {
    w.pBuffer = static_cast<uint8_t*>(malloc(kStreamWindowBytes));
    if (w.pBuffer == nullptr) {
      closeStreams();
      return false;
    }
  }
  return true;
}

void closeStreams() {
  for (StreamWindow& w : streamWindow) {
    if (w.pBuffer != nullptr) free(w.pBuffer);
    w = {nullptr, 0, 0, kNoStream};
  }
}

uint8_t* bindSample(const ChannelState& ch, uint32_t i) {
  const SampleInfo& s = sample[i];
  StreamWindow& w = streamWindow[channelOf(ch)];
  if (s.pData != nullptr || w.pBuffer == nullptr || s.iLength == 0) {
    w.iSample = kNoStream;
    return s.pData;
  }
  if (w.iSample != static_cast<int8_t>(i)) {
    w.iSample = static_cast<int8_t>(i);
    w.iFill = 0;
  }
  return w.pBuffer;
}

void prefetchStreams() {
  // Only while three quarters of the ring are ahead: a card read (under 1 ms)
  // then ends before the next pass is due at half, so it never delays one.
  const uint32_t p = iPlayPtr, m = iMixPtr, size = audioSize;
  const uint32_t free = p == m ? 0 : (p + size - m) % size;
  if (free > size / 4) return;
  for (uint32_t i = 0; i < kNumChannels; ++i) {
    ChannelState& c = Channel[i];
    StreamWindow& w = streamWindow[i];
    if (w.iSample == kNoStream || (c.flags & kChannelPlaying) == 0 || c.iPos >= c.iEnd) continue;
    const uint32_t pos = c.iPos;
    const uint32_t need = positionAfter(c, pos, kPassFrames) - pos + 1;
    const uint32_t held = w.iBase + w.iFill;
    if (holds(w, pos) && (pos + need <= held || (c.iEnd <= held && (c.flags & kChannelLooping) == 0))) continue;
    if (!refill(w, c, pos, need)) c.flags = static_cast<uint8_t>(c.flags & ~kChannelPlaying);
    return;
  }
}

bool mixVoice(ChannelState& c, uint16_t* out, uint32_t n, bool store) {
  StreamWindow& w = streamWindow[channelOf(c)];
  if (w.iSample == kNoStream) return mixChannel(c, out, n, store);
  return mixStreamed(c, w, out, n, store);
}

}  // namespace fw
