#include "sim/board/system.h"

namespace sim {

System::System(const Options& options) : options_(options) {
  if (options.batteryRaw >= 0) battery_.setRaw(static_cast<unsigned>(options.batteryRaw));
  else battery_.setVolts(options.batteryVolts);
  chip_.gpio().setBoard(this);
  chip_.adc().setInputs(this);
  chip_.uart0().setSink(&System::onConsole, this);
}

bool System::loadImage(std::span<const uint8_t> image) {
  chip_.loadFlash(image);
  return chip_.vectorsValid();
}

void System::onConsole(void* ctx, uint8_t byte, Cycle at) {
  auto* self = static_cast<System*>(ctx);
  self->console_.push_back({at, byte});
  if (self->sink_) self->sink_(self->sinkCtx_, byte, at);
}

void System::consoleInput(std::string_view text, Cycle at) {
  for (char c : text) chip_.uart0().receive(static_cast<uint8_t>(c), at);
}

bool System::drive(unsigned pin, Cycle now) { return driveAll(1u << pin, now) >> pin & 1u; }

uint32_t System::driveAll(uint32_t pins, Cycle now) {
  uint32_t v = pins & ~Buttons::kMask;
  if (pins & Buttons::kMask) v |= buttons_.levels(pins & Buttons::kMask, now);
  return v;
}

void System::outputChanged(unsigned pin, bool level, Cycle now) {
  if (Leds::isLed(pin)) leds_.set(pin, level, now);
}

void System::functionChanged(unsigned pin, unsigned function, Cycle now) {
  (void)pin; (void)function; (void)now;
}

unsigned System::sample(unsigned channel, Cycle now) {
  (void)now;
  return channel == Battery::kChannel ? battery_.raw() : 0;
}

}  // namespace sim
