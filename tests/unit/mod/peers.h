// The player against two independent players: what each channel sounds on
// every tick (ours from the sequencer under the tracker effects, libxmp's from
// its frame info), the songs rendered by libopenmpt and libxmp, and the
// measures that compare renders.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace peers {

// What one channel sounds on one tick; a silent channel is {0, 0, its sample}.
struct Voice {
  double period = 0;  // Amiga period at the PAL clock; libxmp's carries a fraction
  int volume = 0;     // 0..64, tremolo and slides included
  int sample = -1;    // 0-based; -1: none yet
  uint32_t position = 0;  // in the sample, in bytes, when the tick starts
  uint8_t effect = 0, param = 0;  // the row's cell, in libxmp's trace only
};
using Tick = std::array<Voice, 4>;

// Where and how a song's ticks are laid out: the order entry, row and tick
// of each, so a difference can be named by its place in the song.
struct Place {
  int order = 0, row = 0, tick = 0;
};

struct Trace {
  std::vector<Tick> ticks;
  std::vector<Place> places;  // libxmp's only; ours follows it
};

// Our sequencer's ticks from row 0's row tick to the song's end (at most
// `most`), tracker effects on or off, with room for every sample.
Trace ourTicks(const std::vector<uint8_t>& file, bool tracker, size_t most);
// libxmp's ticks of one pass through the song in its ProTracker mode.
Trace xmpTicks(std::vector<uint8_t> file, size_t most);

// Which of a channel's sounds differ on a tick.
inline constexpr uint8_t kPeriod = 1, kVolume = 2, kSample = 4, kRestart = 8;
struct Difference {
  size_t tick;
  int channel;
  uint8_t fields;
  Voice ours, theirs;
};
// Tick by tick over the ticks both have: a channel heard in one and silent
// (volume 0 or stopped) in the other differs in volume; heard in both, in
// period when they are more than a period and 0.6 % apart (libxmp's periods
// come from a formula, the tracker's tables stray from it by up to 0.5 %),
// in volume, in sample (libxmp's instrument), or in whether the sample
// started again (its position back at 0).
std::vector<Difference> differences(const Trace& ours, const Trace& theirs);
// "order:row.tick" of a tick in libxmp's trace.
std::string placeOf(const Trace& theirs, size_t tick);

// The song as a tracker user hears it: mono, 44.1 kHz, nearest neighbour,
// no volume ramping, one pass.
std::vector<int16_t> openmptRender(const std::vector<uint8_t>& file);
// The same from libxmp in its ProTracker mode.
std::vector<int16_t> xmpRender(std::vector<uint8_t> file);
uint64_t xmpFrames(std::vector<uint8_t> file);

// Our render as modrender --room --full-mix plays it (600 s at most, the
// setting given), without the ring's fill frames and the lead-in ticks;
// `frames` is the song's length as the peers count it.
struct OurRender {
  std::vector<int16_t> pcm;
  uint64_t frames = 0;
};
OurRender ourRender(const std::vector<uint8_t>& file, bool tracker);

// RMS per block of 1,024 frames, `blocks` blocks from `from`.
std::vector<double> envelope(const std::vector<int16_t>& pcm, size_t from, size_t blocks);
// Pearson correlation of two series of one length.
double correlation(const std::vector<double>& a, const std::vector<double>& b);

// Log energies (dB) of semitone bands every 20 ms (882 frames): one row of
// bands per 20 ms, flattened, over the first `frames` frames.
std::vector<double> semitoneBands(const std::vector<int16_t>& pcm, size_t frames);

// How two renders compare: the correlation of their semitone-band energies
// and of their envelopes over the shorter, and the length ratio.
struct Likeness {
  double bands = 0, envelope = 0, lengthRatio = 0;
};
Likeness compare(const std::vector<int16_t>& a, uint64_t aFrames, const std::vector<int16_t>& b,
                 uint64_t bFrames);

}  // namespace peers
