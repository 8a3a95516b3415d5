// The board's side of the MOD player on the host.
#include "tools/modrender/shim.h"

#include <cstdio>

#include "firmware/audio/audio.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/console/debug.h"
#include "firmware/player/idle.h"
#include "firmware/player/stop.h"
#include "firmware/storage/disk.h"

// audioSize counts slots and a frame takes two, so 512 slots hold 256 frames. The buffer starts
// null and doIdle indexes it without a test, so it must be set before playback runs.
constinit fw::AudioRing audioRing = {nullptr, 0, 0, 512};

namespace fw {

volatile int32_t bExit = 0;
uint32_t iPlayFrequency = 0;

}  // namespace fw

namespace modhost {
namespace {

// TIMER2's match register 3 as the audio set-up leaves it.
constexpr uint32_t kFrameMatch = 63;
constexpr uint32_t kHeapBus = 0x40000C00;
constexpr uint32_t kHeapBytes = 5120;

bool running = false;
bool echo = false;
uint32_t framesPerIdle = 1;
uint64_t frameLimit = 0;
std::vector<int16_t> sentFrames;
void (*idleHook)() = nullptr;
uint64_t aheadAtStop = 0;
std::string consoleText;
alignas(4) uint8_t heap[kHeapBytes];

int consolePut(int c) {
  consoleText.push_back(static_cast<char>(c));
  if (echo && c != '\r') std::fputc(c, stdout);
  return c;
}

}  // namespace

void connectConsole() { fw::lpc2000_debug_devopen(consolePut); }
void setFramesPerIdle(uint32_t frames) { framesPerIdle = frames == 0 ? 1 : frames; }
void setFrameLimit(uint64_t frames) { frameLimit = frames; }
void setEcho(bool on) { echo = on; }
void setIdleHook(void (*hook)()) { idleHook = hook; }
// Meaningful once audioStop has set aheadAtStop. With a 512-slot ring, 1000 frames sent and 100
// still ahead, this gives 1000 + 100 - 256 = 844.
uint64_t mixedFrames() { return sentFrames.size() + aheadAtStop - audioRing.audioSize / 2; }
void resetCapture() {
  sentFrames.clear();
  consoleText.clear();
  connectConsole();
}
const std::vector<int16_t>& sent() { return sentFrames; }
const std::string& console() { return consoleText; }

}  // namespace modhost

namespace fw {

void audioFrequency(uint32_t frequency) { iPlayFrequency = frequency; }

void audioStart() {
  lpc2000_debug_printf("[audioStart]\n");
  audioRing.iPlayPtr = 0;
  modhost::running = true;
}

void audioStop() {
  lpc2000_debug_printf("[audioStop]\n");
  modhost::running = false;
  // Equal indexes mean a full ring: the mixer is a whole ring ahead.
  const uint32_t p = audioRing.iPlayPtr, m = audioRing.iMixPtr, size = audioRing.audioSize;
  // Adding size first keeps the unsigned difference from wrapping when the mix index is below the
  // play index: p = 500, m = 20, size = 512 gives 32 slots, or 16 frames.
  modhost::aheadAtStop = (m == p ? size : (m + size - p) % size) / 2;
}

// Plays the sample interrupt: sends frames from the ring as DAC_ISR would.
void doIdle() {
  if (!modhost::running) return;
  for (uint32_t k = 0; k < modhost::framesPerIdle; ++k) {
    uint32_t p = audioRing.iPlayPtr;
    modhost::sentFrames.push_back(static_cast<int16_t>(audioRing.audioBuffer[p]));
    p += 2;
    audioRing.iPlayPtr = p >= audioRing.audioSize ? 0 : p;
  }
  if (modhost::idleHook != nullptr) modhost::idleHook();
  // Tested once per call, after the whole batch and the hook, so the count can pass the limit: 100
  // frames per idle with a limit of 250 sets bExit at 300.
  if (modhost::frameLimit != 0 && modhost::sentFrames.size() >= modhost::frameLimit) bExit = 1;
}

// The host's file always answers: no card to lose.
bool diskLost() { return false; }

}  // namespace fw

namespace fw::chip::port {

// Writes are dropped, so MR3 reads 63 whatever was stored there, and other addresses read 0.
uint32_t read(uint32_t addr, unsigned) { return addr == TIMER2.MR3.addr ? modhost::kFrameMatch : 0; }
void write(uint32_t, unsigned, uint32_t) {}
void setVector(uint32_t, Isr) {}
Isr vector(uint32_t) { return nullptr; }
void relax() {}
uint32_t busAddress(const void* p) {
  auto* b = static_cast<const uint8_t*>(p);
  // The end pointer is included so that one past the heap maps too, to 0x40000C00 + 5120 =
  // 0x40002000. Pointers outside the heap keep just their low 32 bits.
  if (b >= modhost::heap && b <= modhost::heap + modhost::kHeapBytes) {
    return modhost::kHeapBus + static_cast<uint32_t>(b - modhost::heap);
  }
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
uint8_t* heapBegin() { return modhost::heap; }
uint8_t* heapEnd() { return modhost::heap + modhost::kHeapBytes; }

}  // namespace fw::chip::port
