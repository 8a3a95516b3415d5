// The note effects: what a cell's effect does at its row tick and after.
#include "firmware/mod/effects.h"

#include "firmware/mod/music.h"
#include "firmware/mod/tracker.h"

namespace fw {

constinit const int16_t VibrateTable[32] = {0,   24,  49,  74,  97,  120, 141, 161,
                                            180, 197, 212, 224, 235, 244, 250, 253,
                                            255, 253, 250, 244, 235, 224, 212, 197,
                                            180, 161, 141, 120, 97,  74,  49,  24};

namespace {

using namespace effect;

constexpr uint8_t kHalfCycle = 31;
constexpr uint8_t kCycle = 64;
constexpr uint8_t kFullSwing = 255;
constexpr uint8_t kPositionKept = 4;  // waveforms 4..15 keep their position

// Remembers a non-zero parameter in a memory field.
void remember(uint8_t& memory, uint32_t x) {
  if (x != 0) memory = static_cast<uint8_t>(x);
}

void record(ChannelState& ch, uint32_t e, uint32_t x) {
  ch.iEffect = static_cast<uint8_t>(e);
  ch.iParam = static_cast<uint8_t>(x);
}

// Magnitude 0..255 of a modulation at position p with waveform w.
int32_t magnitude(uint8_t p, uint8_t w) {
  const uint8_t i = p & 31;
  if (w == 1 || w == 5) return p <= kHalfCycle ? 8 * i : 255 - 8 * i;
  if (w == 2 || w == 6) return kFullSwing;
  return VibrateTable[i];
}

// The next position of a 64-step modulation cycle; 64 itself occurs.
uint8_t advance(uint8_t p, uint8_t speed) {
  uint8_t next = static_cast<uint8_t>(p + speed);
  return next > kCycle ? static_cast<uint8_t>(next - kCycle) : next;
}

// Remembers each non-zero nibble of x on its own, as the tracker's vibrato does.
void rememberNibbles(uint8_t& memory, uint32_t x) {
  if ((x & 0x0F) != 0) memory = static_cast<uint8_t>((memory & 0xF0) | (x & 0x0F));
  if ((x & 0xF0) != 0) memory = static_cast<uint8_t>((memory & 0x0F) | (x & 0xF0));
}

// The tracker's vibrato: a position of 256 steps advanced by four times the
// speed, the first half raising the period (waveform 0 sine, 1 ramp, 2 and 3
// square).
void trackerVibratoStep(ChannelState& ch) {
  const uint8_t p = ch.iVibratoPos;
  const uint8_t i = (p >> 2) & 31;
  const uint8_t w = ch.iWaveControl & 3;
  const bool second = p >= 128;
  int32_t m = kFullSwing;
  if (w == 0) m = VibrateTable[i];
  if (w == 1) m = second ? 255 - 8 * i : 8 * i;
  const int32_t d = (m * (ch.iVibrato & 15)) >> 7;
  SetPeriod(ch, second ? ch.iPeriod - d : ch.iPeriod + d);
  ch.iVibratoPos = static_cast<uint8_t>(p + 4 * (ch.iVibrato >> 4));
}

// Base, +x and +y semitones on the row's ticks, in the channel's finetune table.
void arpeggioStep(ChannelState& ch) {
  const uint32_t phase = iTempoCount % 3;
  if (phase == 0) {
    SetPeriod(ch, ch.iPeriod);
    return;
  }
  const uint32_t semitones = phase == 1 ? ch.iParam >> 4 : ch.iParam & 15u;
  SetPeriod(ch, tunedPeriod(ch.iFinetune, noteIndex(ch.iFinetune, ch.iPeriod) + semitones));
}

void vibratoStep(ChannelState& ch) {
  if (bTrackerEffects) {
    trackerVibratoStep(ch);
    return;
  }
  const uint8_t p = ch.iVibratoPos;
  const int32_t d = (magnitude(p, ch.iWaveControl & 0x0F) * (ch.iVibrato & 15)) >> 7;
  SetPeriod(ch, p <= kHalfCycle ? ch.iPeriod - d : ch.iPeriod + d);
  ch.iVibratoPos = advance(p, ch.iVibrato >> 4);
}

void tremoloStep(ChannelState& ch) {
  const uint8_t p = ch.iTremoloPos;
  const int32_t d = (magnitude(p, ch.iWaveControl >> 4) * (ch.iTremolo & 15)) >> 6;
  int32_t v = p <= kHalfCycle ? ch.iVolume - d : ch.iVolume + d;
  if (v < 0) v = 0;
  if (v > kVolumeMax) v = kVolumeMax;
  ApplyPanning(ch, v);
  ch.iTremoloPos = advance(p, ch.iTremolo >> 4);
}

void startExtended(ChannelState& ch, uint32_t x) {
  const uint32_t y = x & 15;
  switch (x >> 4) {
    case kFineUp: SetPeriodCheckLimits(ch, ch.iPeriod - static_cast<int32_t>(y)); break;
    case kFineDown: SetPeriodCheckLimits(ch, ch.iPeriod + static_cast<int32_t>(y)); break;
    case kVibratoWave: ch.iWaveControl = static_cast<uint8_t>((ch.iWaveControl & 0xF0) | y); break;
    case kFinetune: ch.iFinetune = static_cast<uint8_t>(y); break;
    case kLoop: PatternLoop(channelIndex(ch), y); break;
    case kTremoloWave: ch.iWaveControl = static_cast<uint8_t>((ch.iWaveControl & 0x0F) | (y << 4)); break;
    case kFinePanning:
      ch.iPan = static_cast<int16_t>(y * 8);
      SetVolume(ch, ch.iVolume);
      break;
    case kRetrigger:
    case kCut:
    case kDelay: record(ch, kExtended, x); break;
    case kFineVolumeUp: SetVolume(ch, ch.iVolume + static_cast<int32_t>(y)); break;
    case kFineVolumeDown: SetVolume(ch, ch.iVolume - static_cast<int32_t>(y)); break;
    case kPatternDelay: DelayPattern(y); break;
    default: break;
  }
}

void tickExtended(ChannelState& ch, uint8_t x) {
  const uint8_t y = x & 15;
  switch (x >> 4) {
    case kRetrigger:
      if (bTrackerEffects) {
        if (y != 0 && iTempoCount % y == 0) RestartNote(ch);
      } else if (y == 0 || iTempoCount % y == 0) {
        SetSample(ch, static_cast<uint32_t>(ch.iSample) + 1);
      }
      break;
    case kDelay:
      if (bTrackerEffects && iTempoCount == y) PlayDelayedNote(ch);
      break;
    case kCut:
      if (iTempoCount == y) {
        ch.flags = static_cast<uint8_t>(ch.flags & ~kChannelPlaying);
        SetVolume(ch, 0);
      }
      break;
    default: break;
  }
}

void tickChannel(ChannelState& ch) {
  const uint8_t x = ch.iParam;
  switch (ch.iEffect) {
    // The tracker's slides use their own cell's speed: 100 and 200 do nothing.
    case kSlideUp: SetPeriodCheckLimits(ch, ch.iPeriod - (bTrackerEffects ? x : ch.iPortaSpeed)); break;
    case kSlideDown: SetPeriodCheckLimits(ch, ch.iPeriod + (bTrackerEffects ? x : ch.iPortaSpeed)); break;
    case kPorta: DoPortaNote(ch); break;
    case kVibrato: vibratoStep(ch); break;
    case kPortaSlide:
      DoVolumeSlide(ch, x);
      DoPortaNote(ch);
      break;
    case kVibratoSlide:
      DoVolumeSlide(ch, x);
      vibratoStep(ch);
      break;
    case kTremolo: tremoloStep(ch); break;
    case kVolumeSlide: DoVolumeSlide(ch, x); break;
    case kExtended: tickExtended(ch, x); break;
    case kArpeggio: arpeggioStep(ch); break;
    default: break;
  }
}

}  // namespace

uint8_t Hex2Dec(uint8_t x) { return static_cast<uint8_t>((x >> 4) * 10 + (x & 15)); }

void DoVolumeSlide(ChannelState& ch, uint8_t x) {
  SetVolume(ch, ch.iVolume + (x >> 4) - (x & 15));
}

void DoPortaNote(ChannelState& ch) {
  int32_t next;
  if (ch.iPeriod > ch.iPortaTarget) {
    next = ch.iPeriod - ch.iPortaSpeed;
    if (next < ch.iPortaTarget) next = ch.iPortaTarget;
  } else if (ch.iPeriod < ch.iPortaTarget) {
    next = ch.iPeriod + ch.iPortaSpeed;
    if (next > ch.iPortaTarget) next = ch.iPortaTarget;
  } else {
    return;
  }
  SetPeriodCheckLimits(ch, next);
}

void StartEffect(ChannelState& ch, uint32_t e, uint32_t x) {
  e &= 0xFF;
  x &= 0xFF;
  switch (e) {
    case kSlideUp:
    case kSlideDown:
    case kPorta:
      if (!bTrackerEffects || e == kPorta) remember(ch.iPortaSpeed, x);
      record(ch, e, x);
      break;
    case kVibrato:
      if (bTrackerEffects) {
        // Its position restarts with a note instead (the sequencer).
        rememberNibbles(ch.iVibrato, x);
      } else {
        remember(ch.iVibrato, x);
        if ((ch.iWaveControl & 0x0F) < kPositionKept) ch.iVibratoPos = 0;
      }
      record(ch, e, x);
      break;
    case kPortaSlide:
    case kVibratoSlide:
    case kVolumeSlide: record(ch, e, x); break;
    case kTremolo:
      remember(ch.iTremolo, x);
      if ((ch.iWaveControl >> 4) < kPositionKept) ch.iTremoloPos = 0;
      record(ch, e, x);
      break;
    case kPanning:
      ch.iPan = static_cast<int16_t>(x);
      SetVolume(ch, ch.iVolume);
      break;
    case kOffset:
      ch.iPos = x * kOffsetUnit;
      if (ch.iPos > ch.iEnd) {
        ch.iPos = ch.iEnd;
        ch.flags = static_cast<uint8_t>(ch.flags & ~kChannelPlaying);
      }
      break;
    case kJump: JumpToOrder(x); break;
    case kVolume: SetVolume(ch, static_cast<int32_t>(x)); break;
    case kBreak: BreakToRow(Hex2Dec(static_cast<uint8_t>(x))); break;
    case kExtended: startExtended(ch, x); break;
    case kSpeed: SetSpeed(x); break;
    default: break;
  }
}

void DoEffects() {
  for (ChannelState& ch : Channel) {
    if ((ch.iEffect >= kSlideUp && ch.iEffect <= kExtended) || ch.iEffect == kArpeggio) tickChannel(ch);
  }
}

}  // namespace fw
