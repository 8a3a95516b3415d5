// Streamed samples: the windows, their refills through the file layer, and
// the split of a mixing block into parts that stay inside a window.
#include "firmware/mod/samplestream.h"

#include "firmware/audio/audio.h"
#include "firmware/mod/modload.h"
#include "firmware/mod/modplan.h"
#include "firmware/storage/efs.h"

namespace fw {

constinit StreamWindow streamWindow[kNumChannels] = {
    {nullptr, 0, 0, 0, 0, 0, kNoStream, kNoStream}, {nullptr, 0, 0, 0, 0, 0, kNoStream, kNoStream},
    {nullptr, 0, 0, 0, 0, 0, kNoStream, kNoStream}, {nullptr, 0, 0, 0, 0, 0, kNoStream, kNoStream}};

namespace {

// Bytes worth reading ahead for a note: its first pass at ordinary steps.
constexpr uint32_t kMinAhead = 64;

// The read begun between passes, one at a time: `count` bytes into window
// `window` at buffer index `at`, of which `inFile` lie in the file (the rest
// reads as 0). A refill of the window's own bytes (sample `sample` from
// `base` at the buffer's front), or the first bytes of the next note
// (`ahead`: sample `sample` from `base`).
struct StreamRead {
  uint32_t base;
  uint16_t at;
  uint16_t count;
  uint16_t inFile;
  int8_t window;  // kNoStream while none is under way
  int8_t sample;
  bool ahead;
};
constinit StreamRead streamRead = {0, 0, 0, 0, kNoStream, kNoStream, false};
// The ring slot at the last look for its block.
constinit uint32_t lastLook = 0;

uint32_t sampleOffset(uint32_t i) {
  uint32_t at = iSampleData;
  for (uint32_t j = 0; j < i; ++j) at += sample[j].iLength;
  return at;
}

// Position after f frames from pos, before any end or loop: the mixer's
// fraction carries once each time it passes 65536.
uint32_t positionAfter(const ChannelState& c, uint32_t pos, uint32_t f) {
  return pos + f * c.iStep + ((c.iPosFrac + f * c.iStepFrac) >> kStepFracBits);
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

// Makes the `count` bytes at buffer index `at`, sample bytes from `base` on,
// the window.
void moveToFront(StreamWindow& w, uint32_t at, uint32_t base, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) w.pBuffer[i] = w.pBuffer[at + i];
  w.iBase = base;
  w.iFill = static_cast<uint16_t>(count);
}

// Makes the bytes read ahead the window when they hold pos of its sample.
void takeAhead(StreamWindow& w, uint32_t pos) {
  if (w.iNextFill == 0 || w.iNextSample != w.iSample || pos < w.iNextBase || pos >= w.iNextBase + w.iNextFill)
    return;
  moveToFront(w, w.iNextAt, w.iNextBase, w.iNextFill);
  w.iNextFill = 0;
}

// Of `count` bytes at file offset `at`, those the file holds.
uint32_t bytesInFile(uint32_t at, uint32_t count) {
  return at >= fp.size ? 0 : (fp.size - at < count ? fp.size - at : count);
}

// Reads `count` bytes of sample i at `from` to buffer (past the file's end,
// zeros); false when the card failed. Inlined: a frame of its own would break
// the System stack's bound on the deepest path (a refill inside the pass).
[[gnu::always_inline]] inline bool readSample(uint32_t i, uint32_t from, uint32_t count, uint8_t* buffer) {
  const uint32_t at = sampleOffset(i) + from;
  return modRead(at, count, buffer) >= bytesInFile(at, count);
}

// Begins reading `count` bytes of sample i at `from` to window w's buffer
// at `at`; the window takes them when they have come (endRead).
void beginSample(const StreamWindow& w, uint32_t i, uint32_t from, uint32_t count, uint32_t at, bool ahead) {
  const uint32_t start = sampleOffset(i) + from;
  const uint32_t inFile = bytesInFile(start, count);
  streamRead = {ahead ? from : w.iBase, static_cast<uint16_t>(at), static_cast<uint16_t>(count),
                static_cast<uint16_t>(inFile), static_cast<int8_t>(&w - streamWindow), static_cast<int8_t>(i), ahead};
  file_fbegin(&fp, start, count, w.pBuffer + at);
}

// The window takes the `got` bytes the read under way delivered: all it
// asked for (the file's end read as 0) once they cover the file's part, the
// bytes up to a stop (`cut`) otherwise; a read that ended short failed, and
// a refill that failed silences its channel. A window that moved on since
// (another sample, or the pass refilled it) takes nothing.
void endRead(uint32_t got, bool cut) {
  const StreamRead r = streamRead;
  streamRead.window = kNoStream;
  StreamWindow& w = streamWindow[r.window];
  const bool whole = got >= r.inFile;
  if (whole) {
    for (uint32_t k = got; k < r.count; ++k) w.pBuffer[r.at + k] = 0;
  }
  const bool failed = !whole && !cut;
  const uint32_t n = whole ? r.count : got;
  if (r.ahead) {
    if (failed || n == 0) return;
    w.iNextSample = r.sample;
    w.iNextBase = r.base;
    w.iNextAt = r.at;
    w.iNextFill = static_cast<uint16_t>(n);
    return;
  }
  if (w.iSample != r.sample || w.iBase != r.base || w.iFill != r.at) return;
  if (failed) {
    w.iFill = 0;
    ChannelState& c = Channel[r.window];
    c.flags = static_cast<uint8_t>(c.flags & ~kChannelPlaying);
    return;
  }
  w.iFill = static_cast<uint16_t>(r.at + n);
}

// In the pass, for window w when it lacks the bytes it needs next: takes
// what the read under way into it has brought by the end of the card block
// on its way (waiting for that block; one that failed fails the read); true
// when there was one.
bool settle(const StreamWindow& w) {
  if (streamRead.window == kNoStream || &streamWindow[streamRead.window] != &w) return false;
  const int32_t got = file_fstop();
  endRead(got < 0 ? 0 : static_cast<uint32_t>(got), got >= 0);
  return true;
}

// Moves the window to start at pos, or at the loop start when that holds the
// whole loop, keeping the bytes it already has (w.iFill of them, at its
// front); returns the bytes it should hold. It stops at the card block's end
// when the bytes up to there still hold `need` from pos on, so that a refill
// costs one block transfer and the next starts on a block.
uint32_t makeRoom(StreamWindow& w, const ChannelState& c, uint32_t pos, uint32_t need) {
  const SampleInfo& s = sample[w.iSample];
  uint32_t from = pos;
  if ((c.flags & kChannelLooping) != 0 && pos >= c.iLoopStart &&
      c.iEnd - c.iLoopStart <= iWindowBytes) {
    from = c.iLoopStart;
  }
  uint32_t fill = s.iLength - from;
  if (fill > iWindowBytes) fill = iWindowBytes;
  uint32_t kept = 0;
  if (holds(w, from)) {
    kept = w.iBase + w.iFill - from;
    if (kept > fill) kept = fill;
  }
  moveToFront(w, from - w.iBase, from, kept);
  const uint32_t at = sampleOffset(static_cast<uint32_t>(w.iSample)) + from + kept;
  const uint32_t blockEnd = kCardBlockBytes - at % kCardBlockBytes;
  if (kept + blockEnd < fill && from + kept + blockEnd >= pos + need) fill = kept + blockEnd;
  w.iNextFill = 0;
  return fill;
}

// A refill in the pass, read at once (bytes past the file's end read as 0);
// false when the card failed.
bool refill(StreamWindow& w, const ChannelState& c, uint32_t pos, uint32_t need) {
  const uint32_t fill = makeRoom(w, c, pos, need);
  const uint32_t kept = w.iFill;
  if (!readSample(static_cast<uint32_t>(w.iSample), w.iBase + kept, fill - kept, w.pBuffer + kept)) {
    w.iFill = 0;
    return false;
  }
  w.iFill = static_cast<uint16_t>(fill);
  return true;
}

// Bytes of sample smp from `start` on worth reading ahead behind `keep`
// bytes: up to the window's end, or to the card block's when that leaves a
// useful part; 0 when too few would fit to be worth a card read.
uint32_t aheadBytes(uint32_t keep, uint32_t smp, uint32_t start) {
  uint32_t count = iWindowBytes - keep;
  if (count > sample[smp].iLength - start) count = sample[smp].iLength - start;
  const uint32_t blockEnd = kCardBlockBytes - (sampleOffset(smp) + start) % kCardBlockBytes;
  if (blockEnd >= kMinAhead && blockEnd < count) count = blockEnd;
  return count < kMinAhead && count < sample[smp].iLength - start ? 0 : count;
}

// Keeps the window's bytes [from, from + keep) at its front and begins
// reading `count` bytes of sample smp at `start` behind them, as the bytes
// read ahead.
void readBehind(StreamWindow& w, uint32_t from, uint32_t keep, uint32_t smp, uint32_t start, uint32_t count) {
  moveToFront(w, from - w.iBase, from, keep);
  w.iNextFill = 0;
  beginSample(w, smp, start, count, keep, true);
}

// Begins reading ahead, behind the bytes the playing note needs until the
// row tick, the first bytes of the note sample smp starts at `start` on that
// tick; false when nothing was begun. Kept a function of its own, as refillBetween
// is: lpc-sim counts the card reads between passes by these names.
[[gnu::noinline]] bool readAhead(uint32_t i, uint32_t smp, uint32_t start, uint32_t framesToTick) {
  StreamWindow& w = streamWindow[i];
  const ChannelState& c = Channel[i];
  uint32_t from = w.iBase, keep = 0;
  if (w.iSample != kNoStream && (c.flags & kChannelPlaying) != 0 && c.iPos < c.iEnd) {
    if (!holds(w, c.iPos)) return false;
    const uint32_t held = w.iBase + w.iFill;
    const uint32_t last = positionAfter(c, c.iPos, framesToTick);
    if (last < held && last < c.iEnd) {
      // No wrap comes before the tick: the bytes the note has passed go.
      from = c.iPos;
      keep = last + 1 - c.iPos;
    } else if (c.iEnd <= held && ((c.flags & kChannelLooping) == 0 || c.iLoopStart >= w.iBase)) {
      keep = w.iFill;
    } else {
      return false;
    }
  }
  const uint32_t count = aheadBytes(keep, smp, start);
  if (count == 0) return false;
  readBehind(w, from, keep, smp, start, count);
  return true;
}

// pData such that pData + position lands in the window.
uint8_t* windowData(const StreamWindow& w) {
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(w.pBuffer) - w.iBase);
}

// Begins a refill between passes. When the window holds a long loop's end,
// the loop's start is read behind the bytes up to it, so that the wrap needs
// no card read in the pass.
[[gnu::noinline]] void refillBetween(StreamWindow& w, const ChannelState& c, uint32_t pos, uint32_t need) {
  if ((c.flags & kChannelLooping) != 0 && holds(w, pos) && c.iEnd <= w.iBase + w.iFill && c.iLoopStart < w.iBase) {
    const uint32_t smp = static_cast<uint32_t>(w.iSample);
    const uint32_t count = aheadBytes(c.iEnd - pos, smp, c.iLoopStart);
    if (count != 0) {
      readBehind(w, pos, c.iEnd - pos, smp, c.iLoopStart, count);
      return;
    }
  }
  const uint32_t fill = makeRoom(w, c, pos, need);
  beginSample(w, static_cast<uint32_t>(w.iSample), w.iBase + w.iFill, fill - w.iFill, w.iFill, false);
}

// Each part stops before the first frame that would read past the window; a
// frame that wraps to a loop start the window does not hold is mixed alone,
// with the loop start moved to its own position: the byte read after a wrap
// is not used, as the next part reads its first point again.
bool mixWindowed(ChannelState& c, StreamWindow& w, uint16_t* out, uint32_t n, bool store) {
  const bool looping = (c.flags & kChannelLooping) != 0;
  if (c.iPos >= c.iEnd) {
    if (!looping) return mixChannel(c, out, n, store);
    c.iPos = c.iLoopStart;
  }
  uint32_t done = 0;
  if (!holds(w, c.iPos)) takeAhead(w, c.iPos);
  bool move = !holds(w, c.iPos);
  while (done < n && (c.flags & kChannelPlaying) != 0) {
    uint16_t* at = out + 2 * done;
    const uint32_t pos = c.iPos;
    if (!move && !holds(w, pos)) takeAhead(w, pos);
    // The bytes may be on their way: a read begun between passes.
    if ((move || !holds(w, pos)) && settle(w)) {
      move = false;
      continue;
    }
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

void resetStreams() {
  streamRead.window = kNoStream;
  for (uint32_t c = 0; c < kNumChannels; ++c) streamWindow[c] = {pWindowBuffer[c], 0, 0, 0, 0, 0, kNoStream, kNoStream};
}

uint8_t* bindSample(uint32_t c, uint32_t i) {
  const SampleInfo& s = sample[i];
  StreamWindow& w = streamWindow[c];
  if (s.pData != nullptr || w.pBuffer == nullptr || s.iLength == 0) {
    w.iSample = kNoStream;
    w.iFill = 0;
    return s.pData;
  }
  if (w.iSample != static_cast<int8_t>(i)) {
    w.iSample = static_cast<int8_t>(i);
    w.iFill = 0;
  }
  return w.pBuffer;
}

bool mixStreamed(uint32_t c, uint16_t* out, uint32_t n, bool store) {
  return mixWindowed(Channel[c], streamWindow[c], out, n, store);
}

bool streamReadUnderWay() { return streamRead.window != kNoStream; }

uint32_t pollStreams() {
  if (streamRead.window == kNoStream || !audioFramesPassed(lastLook)) return 0;
  uint32_t got = 0;
  if (file_fpoll(&got)) endRead(got, false);
  return 1;
}

bool refillStreams() {
  for (uint32_t i = 0; i < kNumChannels; ++i) {
    ChannelState& c = Channel[i];
    StreamWindow& w = streamWindow[i];
    // Bytes read ahead stand behind what the note needs until the row tick.
    if (w.iSample == kNoStream || w.iNextFill != 0 || (c.flags & kChannelPlaying) == 0 || c.iPos >= c.iEnd)
      continue;
    const uint32_t pos = c.iPos;
    const uint32_t need = positionAfter(c, pos, kAheadFrames) - pos + 1;
    const uint32_t held = w.iBase + w.iFill;
    // Nothing to read while the window holds the note's end, and its loop.
    const bool looped = (c.flags & kChannelLooping) == 0 || c.iLoopStart >= w.iBase;
    if (holds(w, pos) && (pos + need <= held || (c.iEnd <= held && looped))) continue;
    refillBetween(w, c, pos, need);
    return true;
  }
  return false;
}

bool readAheadNote(uint32_t c, uint32_t smp, uint32_t start, uint32_t framesToTick) {
  const StreamWindow& w = streamWindow[c];
  // Already read: the window holds that note's first bytes.
  if (w.iNextFill != 0 && w.iNextSample == static_cast<int8_t>(smp) && w.iNextBase == start) return false;
  return readAhead(c, smp, start, framesToTick);
}

}  // namespace fw
