// The sequencer: order table, pattern rows, and the channel operations.
#include "firmware/mod/music.h"

#include "firmware/audio/audio.h"
#include "firmware/mod/effects.h"
#include "firmware/mod/mixpass.h"
#include "firmware/mod/modload.h"
#include "firmware/mod/modplan.h"
#include "firmware/mod/samplestream.h"
#include "firmware/mod/tracker.h"
#include "firmware/player/stop.h"
#include "firmware/storage/efs.h"

namespace fw {

constinit uint8_t iOrder = 0;
constinit uint8_t iRowOrder = 0;
constinit uint8_t iRow = 0;
constinit uint16_t iPattern = kNoPattern;
constinit uint8_t iTempoPeriod = 6;
constinit uint8_t iTempoCount = 0;
constinit uint8_t iPatternDelay = 0;
constinit uint8_t iEffectFlags = 0;
constinit uint8_t iLoopRow[kNumChannels] = {};
constinit uint8_t iLoopCount[kNumChannels] = {kNoLoop, kNoLoop, kNoLoop, kNoLoop};
constinit uint32_t iFramePeriod = 0;
constinit uint32_t iFrameCounter = 0;

constinit const uint16_t FinetuneTable[16] = {8363, 8424, 8485, 8547, 8608, 8671, 8734, 8797,
                                              7894, 7951, 8009, 8067, 8125, 8184, 8244, 8303};

namespace {

// The pattern whose rows the buffer holds.
constinit uint16_t iPatternFetched = kNoPattern;
// The pattern whose rows a read in steps is bringing into the buffer
// between passes (kNoPattern: none), and the frames it last looked at.
constinit uint16_t iPatternReading = kNoPattern;
constinit uint32_t iPatternLook = 0;

// The cell a note delay (EDy under the tracker effects) holds until its tick.
struct DelayedCell {
  uint16_t period;
  uint8_t sample;
};
constinit DelayedCell delayedCell[kNumChannels] = {};

constexpr uint32_t kRowBytes = 16;
constexpr uint32_t kCellBytes = 4;
constexpr uint8_t kStartSpeed = 6;
constexpr uint32_t kStartTempo = 125;
constexpr int16_t kPanLeft = 0;
constexpr int16_t kPanRight = 128;
// Fxx up to this sets the speed in ticks a row, above it the tempo.
constexpr uint32_t kMaxSpeed = 32;
constexpr uint32_t kFinetuneBase = 8363;
// 3,579,545.25 Hz (the NTSC Amiga clock) times 128 and times 65,536: whole numbers.
constexpr uint32_t kClockTimes128 = 458181792;
constexpr uint64_t kClockTimes65536 = 234589077504;
// Under the tracker effects, 3,546,895 Hz (the PAL Amiga clock) the same way.
constexpr uint32_t kPalTimes128 = 454002560;
constexpr uint64_t kPalTimes65536 = 232449310720;
// A waveform with this bit keeps the vibrato's position at a new note.
constexpr uint8_t kVibratoKept = 4;

uint32_t songLength() { return song.iLength; }

// A channel on a sample that streams steps no faster than the card feeds its
// window; a higher note plays at that pitch.
void limitStreamedStep(ChannelState& ch) {
  if (ch.iSample < 0 || sample[ch.iSample].bStreams == 0) return;
  if ((ch.iStep << kStepFracBits | ch.iStepFrac) <= iStreamStepMost) return;
  ch.iStep = iStreamStepMost >> kStepFracBits;
  ch.iStepFrac = iStreamStepMost & 0xFFFF;
}

// n / d for a 64-bit n whose quotient fits 32 bits (d above n's high word),
// by shifts: the one 64-bit division the player needs, without the library's
// general routine.
uint32_t divideWide(uint64_t n, uint32_t d) {
  uint32_t rest = static_cast<uint32_t>(n >> 32);
  uint32_t low = static_cast<uint32_t>(n);
  uint32_t q = 0;
  for (int bit = 0; bit < 32; ++bit) {
    const bool carry = (rest >> 31) != 0;
    rest = (rest << 1) | (low >> 31);
    low <<= 1;
    q <<= 1;
    if (carry || rest >= d) {
      rest -= d;
      q |= 1;
    }
  }
  return q;
}

// Past the song's last entry: the next row tick ends it.
void endSong() { iOrder = song.iLength; }

bool isVibrato(uint8_t e) { return e == effect::kVibrato || e == effect::kVibratoSlide; }

bool isPortamento(uint8_t e) {
  return e == effect::kPorta || (bTrackerEffects && e == effect::kPortaSlide);
}

// EDy's y when the cell is a note delay under the tracker effects, else 0.
uint32_t noteDelay(const Cell& cell) {
  if (!bTrackerEffects || cell.effect != effect::kExtended || (cell.param >> 4) != effect::kDelay) return 0;
  return cell.param & 15u;
}

// A note starts only where the channel has data to read; otherwise it falls silent.
void startNote(ChannelState& ch, int32_t period) {
  ch.iPos = 0;
  ch.iPeriod = period;
  SetPeriod(ch, period);
  if (ch.pData != nullptr && ch.iEnd != 0) {
    ch.flags = static_cast<uint8_t>(ch.flags | kChannelPlaying);
  } else {
    ch.flags = static_cast<uint8_t>(ch.flags & ~kChannelPlaying);
  }
}

// A cell as the classic tracker plays it: a portamento's note only sets the
// target (3xx keeps its speed for 00), a note restarts the vibrato unless the
// waveform keeps it, an arpeggio is recorded, and a delayed note waits for
// its tick; the row tick itself plays the base period.
void trackerCell(ChannelState& ch, const Cell& cell, uint8_t prev) {
  const uint8_t e = cell.effect;
  const uint8_t x = cell.param;
  const bool delayed = noteDelay(cell) != 0;
  const bool noteStart = cell.period != 0 && !isPortamento(e) && !delayed;
  if ((isVibrato(prev) || prev == effect::kArpeggio) && !noteStart) SetPeriod(ch, ch.iPeriod);
  if (prev == effect::kTremolo && e != effect::kTremolo) SetVolume(ch, ch.iVolume);
  const uint32_t c = channelIndex(ch);
  if (delayed) {
    if (c < kNumChannels) delayedCell[c] = {static_cast<uint16_t>(cell.period), static_cast<uint8_t>(cell.sample)};
  } else if (cell.period != 0 && isPortamento(e)) {
    if (cell.sample != 0) SetSample(ch, cell.sample);
    ch.iPortaTarget = tunedNote(ch.iFinetune, cell.period);
  } else {
    // E5y tunes its own cell's note: the tracker reads it before the period.
    if (cell.sample != 0) SetSample(ch, cell.sample);
    if (e == effect::kExtended && (x >> 4) == effect::kFinetune) ch.iFinetune = x & 15u;
    TriggerNote(ch, 0, cell.period);
    if (noteStart && (ch.iWaveControl & kVibratoKept) == 0) ch.iVibratoPos = 0;
  }
  // A retrigger without a note restarts on the row tick too.
  if (e == effect::kExtended && (x >> 4) == effect::kRetrigger && (x & 15) != 0 && cell.period == 0)
    RestartNote(ch);
  if (e == 0 && x != 0) {
    ch.iEffect = effect::kArpeggio;
    ch.iParam = x;
  } else if (e != 0) {
    StartEffect(ch, e, x);
  }
}

// Applies one cell; prev is the channel's effect on the row before.
void playCell(ChannelState& ch, const Cell& cell, uint8_t prev) {
  if (bTrackerEffects) {
    trackerCell(ch, cell, prev);
    return;
  }
  const uint32_t n = cell.sample;
  const int32_t p = cell.period;
  const uint8_t e = cell.effect;
  const uint8_t x = cell.param;
  bool noteStart = p != 0 && e != effect::kPorta;
  // Vibrato and tremolo let go of the pitch and volume they were bending.
  if (isVibrato(prev) && !isVibrato(e) && !noteStart) SetPeriod(ch, ch.iPeriod);
  if (prev == effect::kTremolo && e != effect::kTremolo) SetVolume(ch, ch.iVolume);
  if (n != 0) SetSample(ch, n);
  if (p != 0 && e == effect::kPorta) {
    ch.iPortaTarget = p;
    ch.iPortaSpeed = x;
    StartEffect(ch, e, x);
  } else if (p != 0) {
    startNote(ch, p);
    if (e != 0) StartEffect(ch, e, x);
  } else if (e != 0) {
    StartEffect(ch, e, x);
  }
}

// Moves on to the next order entry, but never from beyond the song's end back into it.
void nextOrder() {
  if (iOrder < songLength()) SetOrder(iOrder + 1u);
}

// Whether sample n (0: the channel's own) of channel i streams and holds
// `start`; smp is its index.
bool streamedAt(uint32_t i, uint32_t n, uint32_t start, uint32_t& smp) {
  if (n > kModNumSamples || (n == 0 && Channel[i].iSample < 0)) return false;
  smp = n != 0 ? n - 1 : static_cast<uint32_t>(Channel[i].iSample);
  return sample[smp].pData == nullptr && start < sample[smp].iLength;
}

// The tick of this row, from the next one on, on which channel ch's
// retrigger or delayed note (tracker effects) starts a note; 0 when none.
uint32_t restartTick(const ChannelState& ch) {
  if (!bTrackerEffects || ch.iEffect != effect::kExtended || iPatternDelay != 0) return 0;
  const uint32_t y = ch.iParam & 15u;
  uint32_t t = 0;
  if ((ch.iParam >> 4) == effect::kDelay && delayedCell[channelIndex(ch)].period != 0 && y >= iTempoCount) t = y;
  if ((ch.iParam >> 4) == effect::kRetrigger && y != 0) t = (iTempoCount + y - 1) / y * y;
  return t < iTempoPeriod ? t : 0;
}

// The sample the next note on channel i starts, where, and the frames until
// it does: a retrigger or delayed note of this row, or a note of the next
// row; false when none is known or it does not start on a streamed sample.
// Not inlined: its frame would sit under every refill's (the System stack's bound).
[[gnu::noinline]] bool nextNote(uint32_t i, uint32_t& smp, uint32_t& start, uint32_t& frames) {
  const ChannelState& ch = Channel[i];
  frames = iFrameCounter;
  const uint32_t t = restartTick(ch);
  if (t != 0) {
    frames += (t - iTempoCount) * iFramePeriod;
    start = 0;
    const bool delayed = (ch.iParam >> 4) == effect::kDelay;
    return streamedAt(i, delayed ? delayedCell[i].sample : 0, 0, smp);
  }
  if (iTempoCount < iTempoPeriod || iPatternDelay != 0 || iRow >= kRowsPerPattern || !patternFetched())
    return false;
  const Cell cell = patternCell(iRow, i);
  const uint32_t delay = noteDelay(cell);
  if (cell.period == 0 || isPortamento(cell.effect) || delay >= iTempoPeriod) return false;
  frames += delay * iFramePeriod;
  start = cell.effect == effect::kOffset ? cell.param * kOffsetUnit : 0;
  return streamedAt(i, cell.sample, start, smp);
}

// The pattern's file offset.
uint32_t patternAt(uint32_t n) { return iPatternPtr + kModPatternBytes * n; }

// Takes the read in steps' `got` bytes: the rows the file does not give are
// empty, as a polled read leaves them.
void takePattern(uint32_t got) {
  for (uint32_t k = got; k < kModPatternBytes; ++k) Pattern[k] = 0;
  iPatternFetched = iPatternReading;
  iPatternReading = kNoPattern;
}

// Between passes: begins reading the new pattern's rows in steps (three card
// blocks at most), so that the card's latency passes while the ring plays;
// functions of their own so that lpc-sim counts them as card reads.
[[gnu::noinline]] void fetchBetween() {
  iPatternReading = iPattern;
  file_fbegin(&fp, patternAt(iPattern), kModPatternBytes, Pattern);
}

// Looks once for the block on its way, about every second frame; nonzero
// when it looked.
[[gnu::noinline]] uint32_t pollPattern() {
  if (!audioFramesPassed(iPatternLook)) return 0;
  uint32_t got = 0;
  if (file_fpoll(&got)) takePattern(got);
  return 1;
}

}  // namespace

void FrameInterrupt() {
  if (iTempoCount < iTempoPeriod) {
    DoEffects();
  } else {
    if (iPatternDelay != 0) {
      --iPatternDelay;
      DoEffects();
    } else {
      DoMusic();
    }
    iTempoCount = 0;
  }
  ++iTempoCount;
}

Cell patternCell(uint32_t row, uint32_t c) {
  const uint8_t* b = Pattern + kRowBytes * row + kCellBytes * c;
  return {(b[0] & 0xF0u) | (b[2] >> 4u), static_cast<int32_t>(((b[0] & 0x0Fu) << 8) | b[1]),
          static_cast<uint8_t>(b[2] & 0x0Fu), b[3]};
}

void DoMusic() {
  // A row index past the pattern (a loop mark set after a break) moves on as
  // the end of the pattern would, so no row outside the buffer is read.
  if (iRow >= kRowsPerPattern) nextOrder();
  if (iOrder >= songLength() || Pattern == nullptr) {
    bExit = 1;
    return;
  }
  fetchPattern();
  iRowOrder = iOrder;
  uint8_t prev[kNumChannels];
  for (uint32_t c = 0; c < kNumChannels; ++c) {
    prev[c] = Channel[c].iEffect;
    Channel[c].iEffect = 0;
  }
  const uint32_t row = iRow;
  iEffectFlags = 0;
  ++iRow;
  for (uint32_t c = 0; c < kNumChannels; ++c) {
    playCell(Channel[c], patternCell(row, c), prev[c]);
  }
  if (iRow >= kRowsPerPattern) nextOrder();
}

void SetOrder(uint32_t o) {
  iOrder = static_cast<uint8_t>(o);
  if (iOrder < songLength()) {
    LoadPattern(song.iOrders[iOrder]);
    iRow = 0;
  }
}

void LoadPattern(uint32_t n) {
  if (Pattern == nullptr) return;
  if (n != iPattern) {
    for (uint32_t c = 0; c < kNumChannels; ++c) {
      iLoopRow[c] = 0;
      iLoopCount[c] = kNoLoop;
    }
    iPattern = static_cast<uint16_t>(n);
  }
}

bool patternFetched() { return Pattern != nullptr && iPattern == iPatternFetched; }

// A read in steps of this pattern is finished here, the rest of it polled;
// one of a pattern the song has left is dropped.
void fetchPattern() {
  if (Pattern == nullptr || patternFetched()) return;
  uint32_t got = 0;
  if (iPatternReading != kNoPattern) {
    const int32_t done = file_fstop();
    if (iPatternReading == iPattern && done > 0) got = static_cast<uint32_t>(done);
    iPatternReading = kNoPattern;
  }
  got += modRead(patternAt(iPattern) + got, kModPatternBytes - got, Pattern + got);
  iPatternFetched = iPattern;
}

// The channel's end and loop are limited to the sample's data, so the mixer
// never reads outside it; a loop that starts at or past the data does not loop.
void SetSample(ChannelState& ch, uint32_t n) {
  if (n == 0 || n > kModNumSamples) return;
  const SampleInfo& s = sample[n - 1];
  ch.iSample = static_cast<int32_t>(n - 1);
  const uint32_t c = channelIndex(ch);
  // A record of no channel (a test's probe) has no window.
  ch.pData = c == kNumChannels ? s.pData : bindSample(c, n - 1);
  ch.iFinetune = s.iFinetune;
  ch.iLoopStart = s.iLoopStart;
  const uint32_t length = ch.pData != nullptr ? s.iLength : 0;
  const uint32_t loopEnd = s.iLoopEnd < length ? s.iLoopEnd : length;
  if (s.iLoopEnd != 0 && s.iLoopStart < loopEnd) {
    ch.flags = static_cast<uint8_t>(ch.flags | kChannelLooping);
    ch.iEnd = loopEnd;
  } else {
    ch.flags = static_cast<uint8_t>(ch.flags & ~kChannelLooping);
    ch.iEnd = length;
  }
  limitStreamedStep(ch);
  SetVolume(ch, s.iVolume);
}

void SetVolume(ChannelState& ch, int32_t v) {
  if (v > kVolumeMax) {
    v = kVolumeMax;
  } else if (v < 0) {
    v = 0;
  }
  ch.iVolume = static_cast<uint8_t>(v);
  ApplyPanning(ch, v);
}

// The clock's ratio to the output rate, divided by the finetuned period, in
// whole numbers: the same steps as the reference tables' double-precision
// formula for every period the player reaches (an exhaustive test holds it
// so). A finetuned period below 1 (far under the note range) is taken as 1.
// The tracker effects' periods come tuned from the tables.
void SetPeriod(ChannelState& ch, int32_t period) {
  const bool pal = bTrackerEffects != 0;
  // A period at or below 0 finetunes to at most 0, taken as 1 below: the
  // division needs no sign.
  uint32_t a = period < 1 ? 0
               : pal      ? static_cast<uint32_t>(period)
                          : static_cast<uint32_t>(period) * kFinetuneBase / FinetuneTable[ch.iFinetune & 0x0F];
  ch.iPosFrac = 0;
  if (a < 1) a = 1;
  // One division by rate x period gives what dividing by each in turn would.
  const uint32_t divisor = iPlayFrequency * a;
  ch.iStep = ((pal ? kPalTimes128 : kClockTimes128) / divisor) >> 7;
  ch.iStepFrac = divideWide(pal ? kPalTimes65536 : kClockTimes65536, divisor) & 0xFFFF;
  limitStreamedStep(ch);
}

void TriggerNote(ChannelState& ch, uint32_t n, int32_t p) {
  if (n != 0) SetSample(ch, n);
  if (p != 0) startNote(ch, bTrackerEffects ? tunedNote(ch.iFinetune, p) : p);
}

void RestartNote(ChannelState& ch) { startNote(ch, ch.iPeriod); }

void PlayDelayedNote(ChannelState& ch) {
  const uint32_t c = channelIndex(ch);
  if (c < kNumChannels) TriggerNote(ch, delayedCell[c].sample, delayedCell[c].period);
}

void SetPeriodCheckLimits(ChannelState& ch, int32_t period) {
  if (period == 0) return;
  if (period < kPeriodMin) {
    period = kPeriodMin;
  } else if (period > kPeriodMax) {
    period = kPeriodMax;
  }
  ch.iPeriod = period;
  SetPeriod(ch, period);
}

void SetBPM(uint32_t bpm) {
  if (bpm == 0) return;
  iFramePeriod = ((iPlayFrequency * 5) / bpm) / 2;
  iFrameCounter = iFramePeriod;
}

void initMusic() {
  Channel[0].iPan = kPanLeft;
  Channel[1].iPan = kPanRight;
  Channel[2].iPan = kPanRight;
  Channel[3].iPan = kPanLeft;
  iPattern = kNoPattern;
  iPatternFetched = kNoPattern;
  iPatternReading = kNoPattern;
  SetOrder(0);
  iRow = 0;
  iTempoCount = 0;
  iTempoPeriod = kStartSpeed;
  SetBPM(kStartTempo);
  iFrameCounter = iFramePeriod;
}

uint32_t doMix() {
  const uint32_t n = mixPass(iFrameCounter);
  if (n == iFrameCounter) {
    iFrameCounter = iFramePeriod;
    FrameInterrupt();
  } else {
    iFrameCounter -= n;
  }
  return n;
}

void readBetweenPasses() {
  // Reads of streamed samples leave the card's latency to the passes: one
  // is begun at any time once the last has ended.
  if (streamReadUnderWay()) {
    pollStreams();
    if (streamReadUnderWay()) return;
  }
  // A new pattern's rows come first, and everything else waits for them:
  // the note read-ahead needs them.
  if (!patternFetched()) {
    if (Pattern == nullptr) return;  // a song without a buffer ends at its first row
    if (iPatternReading != iPattern) {
      if (iPatternReading != kNoPattern) file_fstop();
      fetchBetween();
      return;
    }
    if (pollPattern() == 0 || !patternFetched()) return;
  }
  if (refillStreams()) return;
  for (uint32_t i = 0; i < kNumChannels; ++i) {
    uint32_t smp = 0, start = 0, frames = 0;
    if (pWindowBuffer[i] != nullptr && nextNote(i, smp, start, frames) && readAheadNote(i, smp, start, frames))
      return;
  }
}

// A forward jump to where a break earlier in the row went is ignored.
void JumpToOrder(uint32_t x) {
  if (x <= iRowOrder) {
    endSong();
  } else if (iOrder < x) {
    SetOrder(x);
  }
  iEffectFlags = static_cast<uint8_t>(iEffectFlags | kOrderChanged);
}

void BreakToRow(uint32_t row) {
  if ((iEffectFlags & kOrderChanged) == 0) {
    SetOrder(iOrder + 1u);
    iEffectFlags = static_cast<uint8_t>(iEffectFlags | kOrderChanged);
  }
  iRow = static_cast<uint8_t>(row);
}

// E6y with the channel's own loop state; a later channel's loop back on the
// same row overrides an earlier one's.
void PatternLoop(uint32_t c, uint32_t y) {
  if (c >= kNumChannels) return;
  uint8_t& count = iLoopCount[c];
  if (y == 0) {
    if (count == kNoLoop) iLoopRow[c] = static_cast<uint8_t>(iRow - 1);
    return;
  }
  if (count == kNoLoop) count = static_cast<uint8_t>(y);
  --count;
  if (count != kNoLoop) iRow = iLoopRow[c];
}

void DelayPattern(uint32_t y) { iPatternDelay = static_cast<uint8_t>(y); }

void SetSpeed(uint32_t x) {
  if (x > kMaxSpeed) {
    SetBPM(x);
  } else if (x != 0) {
    iTempoPeriod = static_cast<uint8_t>(x);
  }
}

}  // namespace fw
