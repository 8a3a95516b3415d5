// The peers' ticks and renders, ours beside them, and the measures.
#include "tests/unit/mod/peers.h"

#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "firmware/audio/audio.h"
#include "firmware/mod/mixer.h"
#include "firmware/mod/mixpass.h"
#include "firmware/mod/modload.h"
#include "firmware/mod/modplay.h"
#include "firmware/mod/music.h"
#include "firmware/mod/tracker.h"
#include "firmware/player/stop.h"
#include "tools/modrender/shim.h"

namespace peers {

namespace {

constexpr uint32_t kRate = 44100;
// Six effect ticks come before row 0, which is read after 7 x 882 frames.
constexpr uint64_t kLeadIn = 7 * 882;
// The ring's fill frames and the lead-in come before row 0 is heard.
constexpr size_t kSentLeadIn = 256 + kLeadIn;
constexpr size_t kLeadInTicks = 6;
// A song that never ends is cut where modrender cuts it: 600 s.
constexpr uint64_t kMostFrames = 600 * kRate;

uint16_t ring[512];

// The room modrender --room gives: the largest samples the headers announce.
std::vector<uint8_t>& sampleRoom() {
  static std::vector<uint8_t> room(31 * 0x20000u);
  return room;
}

// The period a channel's step plays at the tracker effects' clock (a
// streamed sample's limited step too, which no whole period gives).
double periodOf(const fw::ChannelState& ch) {
  constexpr double kPalClock = 3546895;
  const double step = ch.iStep + ch.iStepFrac / 65536.0;
  return step == 0 ? 0 : kPalClock / kRate / step;
}

Voice ourVoice(const fw::ChannelState& ch) {
  Voice v;
  v.sample = ch.iSample;
  v.position = ch.iPos;
  if ((ch.flags & fw::kChannelPlaying) == 0) return v;
  v.period = periodOf(ch);
  v.volume = static_cast<int>(ch.iVolLeft / fw::kFullMixGain);
  return v;
}

xmp_context xmpStart(std::vector<uint8_t>& file) {
  xmp_context c = xmp_create_context();
  if (xmp_load_module_from_memory(c, file.data(), static_cast<long>(file.size())) != 0) {
    xmp_free_context(c);
    return nullptr;
  }
  xmp_start_player(c, kRate, XMP_FORMAT_MONO);
  xmp_set_player(c, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
  xmp_set_player(c, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);
  return c;
}

void xmpStop(xmp_context c) {
  xmp_end_player(c);
  xmp_release_module(c);
  xmp_free_context(c);
}

}  // namespace

Trace ourTicks(const std::vector<uint8_t>& file, bool tracker, size_t most) {
  Trace t;
  fw::releaseModule();
  modhost::setFile(file);
  modhost::resetCapture();
  fw::SetTrackerEffects(tracker);
  fw::pSampleRoom = sampleRoom().data();
  fw::iSampleRoomBytes = static_cast<uint32_t>(sampleRoom().size());
  const bool loaded = fw::loadModule("PEER.MOD");
  fw::pSampleRoom = nullptr;
  fw::iSampleRoomBytes = 0;
  if (!loaded) return t;
  audioRing.audioSize = 512;
  audioRing.audioBuffer = ring;
  fw::iPlayFrequency = kRate;
  fw::initMixer();
  fw::initMusic();
  fw::SetFullMix(true);
  fw::bExit = 0;
  // The mixer runs too, so that a sample played out ends its channel; the
  // ring is emptied before each pass, as if the DAC had sent it.
  size_t tick = 0;
  while (t.ticks.size() < most && !fw::bExit) {
    audioRing.iPlayPtr = (audioRing.iMixPtr + audioRing.audioSize - 2) % audioRing.audioSize;
    const uint32_t toTick = fw::iFrameCounter;
    if (fw::doMix() != toTick || fw::bExit || ++tick <= kLeadInTicks) continue;
    Tick voices;
    for (size_t c = 0; c < voices.size(); ++c) voices[c] = ourVoice(fw::Channel[c]);
    t.ticks.push_back(voices);
  }
  fw::SetFullMix(false);
  fw::SetTrackerEffects(false);
  fw::releaseModule();
  return t;
}

Trace xmpTicks(std::vector<uint8_t> file, size_t most) {
  Trace t;
  xmp_context c = xmpStart(file);
  if (c == nullptr) return t;
  xmp_frame_info fi;
  while (t.ticks.size() < most && xmp_play_frame(c) == 0) {
    xmp_get_frame_info(c, &fi);
    if (fi.loop_count > 0) break;
    Tick tick;
    for (size_t ch = 0; ch < tick.size(); ++ch) {
      const xmp_channel_info& ci = fi.channel_info[ch];
      Voice& v = tick[ch];
      v.sample = ci.period != 0 || ci.volume != 0 ? ci.instrument : -1;
      v.period = ci.period / 4096.0;
      v.volume = ci.volume;
      v.position = ci.position;
      v.effect = ci.event.fxt;
      v.param = ci.event.fxp;
    }
    t.ticks.push_back(tick);
    t.places.push_back({fi.pos, fi.row, fi.frame});
  }
  xmpStop(c);
  return t;
}

namespace {

// The tracker's tables stray from the formula by up to 0.5 % (1.4 periods).
constexpr double kPeriodSlack = 0.006;

// A note start shows as position 0 where the tick before had moved on; a
// loop's wrap seldom lands on 0 (9xx's starts are not told apart).
bool restarted(const Trace& t, size_t i, int c) {
  return t.ticks[i][static_cast<size_t>(c)].position == 0 && t.ticks[i - 1][static_cast<size_t>(c)].position != 0;
}

}  // namespace

std::vector<Difference> differences(const Trace& ours, const Trace& theirs) {
  std::vector<Difference> out;
  for (size_t i = 0; i < std::min(ours.ticks.size(), theirs.ticks.size()); ++i) {
    for (int c = 0; c < 4; ++c) {
      const Voice& a = ours.ticks[i][static_cast<size_t>(c)];
      const Voice& b = theirs.ticks[i][static_cast<size_t>(c)];
      uint8_t fields = 0;
      if ((a.volume > 0) != (b.volume > 0)) {
        fields = kVolume;
      } else if (a.volume > 0) {
        if (std::abs(a.period - b.period) > std::max(1.0, kPeriodSlack * b.period)) fields |= kPeriod;
        if (a.volume != b.volume) fields |= kVolume;
        if (a.sample != b.sample) fields |= kSample;
        if (i > 0 && restarted(ours, i, c) != restarted(theirs, i, c)) fields |= kRestart;
      }
      if (fields != 0) out.push_back({i, c, fields, a, b});
    }
  }
  return out;
}

std::string placeOf(const Trace& theirs, size_t tick) {
  if (tick >= theirs.places.size()) return "past libxmp's end";
  const Place& p = theirs.places[tick];
  return std::to_string(p.order) + ":" + std::to_string(p.row) + "." + std::to_string(p.tick);
}

std::vector<int16_t> openmptRender(const std::vector<uint8_t>& file) {
  std::vector<int16_t> out;
  openmpt_module* m = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, nullptr);
  if (m == nullptr) return out;
  openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
  openmpt_module_ctl_set_text(m, "play.at_end", "stop");
  int16_t buffer[4096];
  for (size_t n; (n = openmpt_module_read_mono(m, kRate, 4096, buffer)) > 0;) out.insert(out.end(), buffer, buffer + n);
  openmpt_module_destroy(m);
  return out;
}

std::vector<int16_t> xmpRender(std::vector<uint8_t> file) {
  std::vector<int16_t> out;
  xmp_context c = xmpStart(file);
  if (c == nullptr) return out;
  xmp_frame_info fi;
  while (xmp_play_frame(c) == 0) {
    xmp_get_frame_info(c, &fi);
    if (fi.loop_count > 0) break;
    const auto* pcm = static_cast<const int16_t*>(fi.buffer);
    out.insert(out.end(), pcm, pcm + fi.buffer_size / 2);
  }
  xmpStop(c);
  return out;
}

uint64_t xmpFrames(std::vector<uint8_t> file) { return xmpRender(std::move(file)).size(); }

OurRender ourRender(const std::vector<uint8_t>& file, bool tracker) {
  OurRender r;
  modhost::setFile(file);
  modhost::setFrameLimit(kMostFrames);
  modhost::setEcho(false);
  modhost::resetCapture();
  fw::pSampleRoom = sampleRoom().data();
  fw::iSampleRoomBytes = static_cast<uint32_t>(sampleRoom().size());
  fw::SetFullMix(true);
  fw::SetTrackerEffects(tracker);
  fw::playMOD("PEER.MOD");
  fw::SetTrackerEffects(false);
  fw::SetFullMix(false);
  fw::pSampleRoom = nullptr;
  fw::iSampleRoomBytes = 0;
  const std::vector<int16_t>& sent = modhost::sent();
  if (sent.size() > kSentLeadIn) r.pcm.assign(sent.begin() + kSentLeadIn, sent.end());
  r.frames = modhost::mixedFrames() > kLeadIn ? modhost::mixedFrames() - kLeadIn : 0;
  return r;
}

std::vector<double> envelope(const std::vector<int16_t>& pcm, size_t from, size_t blocks) {
  std::vector<double> out;
  for (size_t b = 0; b < blocks; ++b) {
    double sum = 0;
    for (size_t i = 0; i < 1024; ++i) {
      const double x = pcm[from + b * 1024 + i];
      sum += x * x;
    }
    out.push_back(std::sqrt(sum / 1024));
  }
  return out;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) ma += a[i] / a.size(), mb += b[i] / b.size();
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa == 0 || bb == 0 ? (aa == bb ? 1 : 0) : ab / std::sqrt(aa * bb);
}

namespace {

constexpr size_t kFft = 4096;      // 10.8 Hz a bin
constexpr size_t kHop = 882;       // 20 ms
constexpr int kLowNote = 28;       // E1, 41 Hz
constexpr int kHighNote = 124;     // E9, 10.5 kHz
constexpr double kFloorDb = -100;  // below full scale: silence

void fft(std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> u = 1;
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * u;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
        u *= w;
      }
    }
  }
}

// Each bin's share of each semitone band: a bin belongs to the band whose
// centre is nearest in log frequency; a band narrower than a bin takes the
// power at its centre, interpolated between the two bins around it.
struct BandMap {
  std::vector<std::vector<std::pair<size_t, double>>> weights;
};

BandMap bandMap() {
  BandMap m;
  const double binHz = double(kRate) / kFft;
  for (int note = kLowNote; note <= kHighNote; ++note) {
    const double centre = 440 * std::pow(2.0, (note - 69) / 12.0);
    const double lo = centre * std::pow(2.0, -1 / 24.0), hi = centre * std::pow(2.0, 1 / 24.0);
    std::vector<std::pair<size_t, double>> w;
    for (size_t b = static_cast<size_t>(std::ceil(lo / binHz)); b * binHz < hi; ++b) w.push_back({b, 1.0});
    if (w.empty()) {
      const double at = centre / binHz;
      const size_t b = static_cast<size_t>(at);
      w.push_back({b, 1 - (at - b)});
      w.push_back({b + 1, at - b});
    }
    m.weights.push_back(w);
  }
  return m;
}

}  // namespace

std::vector<double> semitoneBands(const std::vector<int16_t>& pcm, size_t frames) {
  static const BandMap map = bandMap();
  static const std::vector<double> window = [] {
    std::vector<double> w(kFft);
    for (size_t i = 0; i < kFft; ++i) w[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / kFft);
    return w;
  }();
  // A full-scale sine's power in its band, so 0 dB is full scale.
  constexpr double kFullScale = 32768.0 * 32768.0 * kFft * kFft / 16;
  std::vector<double> out;
  std::vector<std::complex<double>> x(kFft);
  for (size_t at = 0; at + kHop <= frames; at += kHop) {
    for (size_t i = 0; i < kFft; ++i) {
      // Centred on the 20 ms step; zeros outside the song.
      const long j = static_cast<long>(at + kHop / 2 + i) - static_cast<long>(kFft / 2);
      x[i] = j >= 0 && static_cast<size_t>(j) < frames ? pcm[static_cast<size_t>(j)] * window[i] : 0.0;
    }
    fft(x);
    for (const auto& band : map.weights) {
      double e = 0;
      for (const auto& [b, w] : band) e += w * std::norm(x[b]);
      out.push_back(std::max(kFloorDb, 10 * std::log10(e / kFullScale + 1e-30)));
    }
  }
  return out;
}

Likeness compare(const std::vector<int16_t>& a, uint64_t aFrames, const std::vector<int16_t>& b,
                 uint64_t bFrames) {
  Likeness l;
  const size_t n = std::min({a.size(), b.size(), static_cast<size_t>(aFrames), static_cast<size_t>(bFrames)});
  l.bands = correlation(semitoneBands(a, n), semitoneBands(b, n));
  l.envelope = correlation(envelope(a, 0, n / 1024), envelope(b, 0, n / 1024));
  l.lengthRatio = bFrames == 0 ? 0 : double(aFrames) / double(bFrames);
  return l;
}

}  // namespace peers
