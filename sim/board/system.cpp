#include "sim/board/system.h"

namespace sim {
namespace {
constexpr uint32_t kTimer2Base = 0xE0070000, kTimer3Base = 0xE0074000;
constexpr uint32_t kSpi0Base = 0xE0020000, kSspBase = 0xE0068000;
constexpr unsigned kSck0Pin = 4, kSsel0Pin = 7, kMat21Pin = 8, kMat22Pin = 9;
}  // namespace

System::System(const Options& options)
    : options_(options),
      timer3_(chip_.scheduler(), chip_.vic(), Timer::kVicTimer3, &System::pclkOf, this, nullptr),
      divider_(chip_.gpio(), timer3_, options.seed),
      timer2_(chip_.scheduler(), chip_.vic(), Timer::kVicTimer2, &System::pclkOf, this, &divider_),
      spi0_(chip_.scheduler(), chip_.vic(), chip_.gpio(), &System::pclkOf, this),
      ssp_(chip_.scheduler(), chip_.vic(), &System::pclkOf, this),
      sspBus_(chip_.gpio(), nullptr, &dac_) {
  if (options.batteryRaw >= 0) battery_.setRaw(static_cast<unsigned>(options.batteryRaw));
  else battery_.setVolts(options.batteryVolts);

  chip_.attach(kTimer2Base, 0x4000, timer2_);
  chip_.attach(kTimer3Base, 0x4000, timer3_);
  chip_.attach(kSpi0Base, 0x4000, spi0_);
  chip_.attach(kSspBase, 0x4000, ssp_);

  Gpio& gpio = chip_.gpio();
  gpio.setBoard(this);
  mat21_.timer = &timer2_;
  mat21_.match = 1;
  mat22_.timer = &timer2_;
  mat22_.match = 2;
  mat33_.timer = &timer3_;
  mat33_.match = 3;
  gpio.setDriver(kMat21Pin, 2, &mat21_);
  gpio.setDriver(kMat22Pin, 2, &mat22_);
  gpio.setDriver(ClockDivider::kSysclkPin, 2, &mat33_);

  chip_.adc().setInputs(this);
  chip_.uart0().setSink(&System::onConsole, this);
  divider_.addListener(&System::onDividerChange, this);
  spi0_.setBus(&divider_);
  spi0_.setSink(&System::onSpiWord, this);
  ssp_.setDevice(&sspBus_);
  dac_.setAudioSink(&System::onAudio, this);
  card_.setClock(&System::cardSeconds, this);
  routeSysclk(0);
}

System::~System() = default;

unsigned System::pclkOf(void* ctx) { return static_cast<System*>(ctx)->chip_.pclkDivisor(); }

double System::cardSeconds(void* ctx, Cycle at) { return static_cast<System*>(ctx)->secondsAt(at); }

bool System::loadImage(std::span<const uint8_t> image) {
  chip_.loadFlash(image);
  return chip_.vectorsValid();
}

bool System::insertCard(const std::string& path, const SdCard::Options& options, std::string& error) {
  if (!card_.open(path, options, error)) return false;
  cardInserted_ = true;
  sspBus_.setCard(&card_);
  return true;
}

void System::onConsole(void* ctx, uint8_t byte, Cycle at) {
  auto* self = static_cast<System*>(ctx);
  self->console_.push_back({at, byte});
  if (self->consoleSink_) self->consoleSink_(self->consoleCtx_, byte, at);
}

void System::onAudio(void* ctx, int16_t sample, Cycle at) {
  auto* self = static_cast<System*>(ctx);
  if (self->options_.keepAudio) self->audio_.push_back({at, sample});
  if (self->audioSink_) self->audioSink_(self->audioCtx_, sample, at);
}

void System::onSpiWord(void* ctx, uint16_t word, Cycle at) {
  static_cast<System*>(ctx)->dac_.audioWord(word, at);
}

void System::onDividerChange(void* ctx, Cycle now) {
  auto* self = static_cast<System*>(ctx);
  self->timer2_.inputsChanged(now);
  self->spi0_.clockChanged(now);
}

void System::consoleInput(std::string_view text, Cycle at) {
  for (char c : text) chip_.uart0().receive(static_cast<uint8_t>(c), at);
}

void System::routeSysclk(Cycle now) {
  Gpio& gpio = chip_.gpio();
  if (gpio.function(ClockDivider::kSysclkPin) == 2) divider_.followTimer(now);
  else divider_.holdLevel(gpio.level(ClockDivider::kSysclkPin, now), now);
}

bool System::drive(unsigned pin, Cycle now) { return driveAll(1u << pin, now) >> pin & 1u; }

uint32_t System::driveAll(uint32_t pins, Cycle now) {
  constexpr uint32_t kBitClockPins = 1u << ClockDivider::kBitClockPin | 1u << kSck0Pin;
  constexpr uint32_t kDividerPins = kBitClockPins | 1u << ClockDivider::kFramePin | 1u << kSsel0Pin;
  uint32_t v = pins & ~(Buttons::kMask | kDividerPins);
  if (pins & Buttons::kMask) v |= buttons_.levels(pins & Buttons::kMask, now);
  if (pins & kDividerPins) {
    unsigned n = divider_.counter(now);
    if ((n >> 2) & 1u) v |= pins & kBitClockPins;
    if ((pins >> ClockDivider::kFramePin & 1u) && divider_.frameReference(now))
      v |= 1u << ClockDivider::kFramePin;
    // The board holds SSEL0 low for the first half of every frame.
    if ((n & (ClockDivider::kFrameCounts - 1)) >= ClockDivider::kFrameCounts / 2)
      v |= pins & (1u << kSsel0Pin);
  }
  return v;
}

void System::outputChanged(unsigned pin, bool level, Cycle now) {
  if (Leds::isLed(pin)) leds_.set(pin, level, now);
  else if (pin == Pcm1770::kLatchPin) dac_.latchChanged(level, now);
  else if (pin == Pcm1770::kEnablePin) dac_.enableChanged(level, now);
  else if (pin == ClockDivider::kSysclkPin) routeSysclk(now);
}

void System::functionChanged(unsigned pin, unsigned function, Cycle now) {
  (void)function;
  if (pin == ClockDivider::kSysclkPin) routeSysclk(now);
  divider_.pinsChanged(now);
  spi0_.pinsChanged(now);
}

unsigned System::sample(unsigned channel, Cycle now) {
  (void)now;
  return channel == Battery::kChannel ? battery_.raw() : 0;
}

}  // namespace sim
