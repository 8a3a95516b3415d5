// The RAW player: double-buffered card-to-DAC streaming of headerless 16-bit
// mono, with the battery indicator on the two LEDs.
#include "firmware/raw/rawplay.h"

#include "firmware/audio/audio.h"
#include "firmware/board/pins.h"
#include "firmware/chip/lpc2103.h"
#include "firmware/console/debug.h"
#include "firmware/memory/heap.h"
#include "firmware/player/idle.h"
#include "firmware/player/stop.h"
#include "firmware/storage/disk.h"
#include "firmware/storage/efs.h"

namespace fw {

using namespace chip;

constinit uint8_t* readBuffer = nullptr;
constinit Converter PostProcessor = nullptr;

namespace {

constexpr uint32_t SAMPLES_PER_SECTOR = RAW_SECTOR_BYTES / 2;
constexpr uint32_t RAW_RATE = 44100;
// Within 0x1FFF of mid level: (s - 0x6001) mod 65536 <= 0x3FFE.
constexpr uint16_t UNSIGNED_LOW = 0x6001;
constexpr uint16_t UNSIGNED_SPAN = 0x3FFE;
constexpr uint16_t LED_A_LOW_CYCLES = 10;    // toggled once the counter exceeds these
constexpr uint16_t LED_A_HIGH_CYCLES = 70;
constexpr uint16_t LED_B_LOW_CYCLES = 15;
constexpr uint16_t LED_B_HIGH_CYCLES = 200;

constinit uint8_t state = 0;

uint16_t sampleAt(uint32_t i) {
  return static_cast<uint16_t>(readBuffer[2 * i] | (readBuffer[2 * i + 1] << 8));
}

// Fills one half of the ring with the samples XOR-ed with flip.
uint16_t* convert(uint16_t* destination, uint16_t flip) {
  for (uint32_t i = 0; i < SAMPLES_PER_SECTOR; ++i) {
    *destination++ = static_cast<uint16_t>(sampleAt(i) ^ flip);
    *destination++ = 0;
  }
  return destination;
}

// Frees whichever of the two buffers was obtained.
void releaseBuffers() {
  if (audioRing.audioBuffer) free(audioRing.audioBuffer);
  if (readBuffer) free(readBuffer);
}

bool dacInFirstHalf() { return audioRing.iPlayPtr < audioRing.audioSize / 2u; }

// Polled read of one sector into the given half, choosing the coding anew.
void primeHalf(uint32_t sector, uint16_t* half) {
  SD_ReadBlock(sector, readBuffer, RAW_SECTOR_BYTES);
  selectPostProcessor();
  PostProcessor(half);
}

// True while the DAC plays the given half and no stop is asked for: a paused
// ring never moves, so every wait must also watch bExit.
bool waitingIn(bool firstHalf) { return dacInFirstHalf() == firstHalf && !bExit; }

// The background block: looked at every second frame, so that the card's
// latency passes in doIdle instead of in polls of the card.
struct Block {
  uint32_t lookedAt;  // the ring slot at the last look
  uint8_t failed;     // blocks in a row that failed
  bool inFlight;
};

// True once the block's data are in readBuffer, or it failed (counted).
// With `wait` it waits for that; the next block's command must not
// overtake it.
bool blockIn(Block& b, bool wait) {
  if (!b.inFlight) return true;
  int32_t left = 0;
  if (wait) {
    while ((left = SD_BytesLeftToRead()) > 0) relax();
  } else {
    if (!audioFramesPassed(b.lookedAt)) return false;
    left = SD_BytesLeftToRead();
    if (left > 0) return false;
  }
  b.inFlight = false;
  b.failed = left < 0 ? b.failed + 1 : 0;
  return true;
}

// Starts the background read of one sector once the last has ended.
void beginBlock(uint32_t sector, Block& b) {
  blockIn(b, true);
  b.inFlight = SD_BeginReadBlock(sector, readBuffer, RAW_SECTOR_BYTES) == 0;
  if (!b.inFlight) ++b.failed;
}

// While the DAC plays the other half, converts the block into `half` when
// it has come (a failed one leaves the last sector there); a block still on
// its way when the DAC turns is waited for and converted late. Inlined: the
// stack proof knows the converter calls of playRAW.
[[gnu::always_inline]] inline void fillHalf(bool otherIsFirst, uint16_t* half, Block& b, bool pending) {
  while (waitingIn(otherIsFirst)) {
    if (pending && blockIn(b, false)) {
      pending = false;
      PostProcessor(half);
    }
    doIdle();
  }
  if (pending && !bExit) {
    blockIn(b, true);
    PostProcessor(half);
  }
}

// Streams from next on until the end sector, a stop request or a card that
// keeps failing; returns with the last block possibly still in flight.
void stream(uint32_t next, uint32_t end) {
  uint16_t* const first = audioRing.audioBuffer;
  uint16_t* const second = audioRing.audioBuffer + audioRing.audioSize / 2u;
  bool pending = false;
  uint16_t blink = 0;
  Block block = {audioRing.iPlayPtr, 0, false};
  for (;;) {
    fillHalf(true, second, block, pending);
    if (bExit) return;
    beginBlock(next, block);
    fillHalf(false, first, block, true);
    if (bExit) return;
    beginBlock(next + 1, block);
    ++blink;
    const uint32_t battery = readBatt();
    next += 2;
    ledStep(battery, blink);
    if (end <= next || bExit || block.failed >= RAW_FAILED_BLOCKS) return;
    pending = true;
  }
}

}  // namespace

uint16_t* Unsigned16Bit(uint16_t* destination) { return convert(destination, 0x8000); }

uint16_t* Signed16Bit(uint16_t* destination) { return convert(destination, 0); }

void selectPostProcessor() {
  const uint16_t offset = static_cast<uint16_t>(sampleAt(0) - UNSIGNED_LOW);
  PostProcessor = offset <= UNSIGNED_SPAN ? Unsigned16Bit : Signed16Bit;
}

void ledToggle(uint8_t pin) {
  state ^= 1;
  write(state ? FIOCLR : FIOSET, 1u << pin);
}

uint32_t ledRead(uint8_t pin) { return read(FIOPIN) & (1u << pin); }

// Low battery blinks LED_A while LED_B is lit; otherwise LED_A is lit and
// LED_B blinks, finishing a low phase before LED_A takes over again.
void ledStep(uint32_t battery, uint16_t& blink) {
  const uint8_t a = board::LED_A.n;
  const uint8_t b = board::LED_B.n;
  if (battery < RAW_BATT_LOW && ledRead(b)) {
    if (blink > (ledRead(a) ? LED_A_HIGH_CYCLES : LED_A_LOW_CYCLES)) {
      ledToggle(a);
      blink = 0;
    }
    return;
  }
  if (!ledRead(a)) ledToggle(a);
  if (blink > (ledRead(b) ? LED_B_HIGH_CYCLES : LED_B_LOW_CYCLES)) {
    ledToggle(b);
    blink = 0;
  }
}

// Plays one RAW file to its last whole sector (at most to the card's end),
// until bExit is set or until its blocks keep failing.
void playRAW(const char* name) {
  bExit = 0;
  audioRing.audioSize = RAW_RING_HALFWORDS;
  readBuffer = static_cast<uint8_t*>(malloc(RAW_SECTOR_BYTES));
  audioRing.audioBuffer = static_cast<uint16_t*>(malloc(audioRing.audioSize * 2u));
  if (!readBuffer || !audioRing.audioBuffer) {
    lpc2000_debug_printf("Can't allocate play buffer.\n");
    releaseBuffers();
    return;
  }
  if (file_fopen(&fp, &efs.volume, name, 'r') != 0) {
    releaseBuffers();
    return;
  }
  const uint32_t first = file_getAddress(&fp, 0);
  const uint32_t sectors = fp.size / RAW_SECTOR_BYTES;
  lpc2000_debug_printf("LBA: %d Size: %d\n", first, fp.size);
  // No data ever starts at sector 0: that is an empty or damaged entry, and
  // playing it would stream the card's own tables.
  if (sectors == 0 || first == 0) {
    file_fclose(&fp);
    releaseBuffers();
    return;
  }
  // A directory size beyond the file's clusters must not stream past the
  // card: the loop fetches up to the end sector itself, the card's last.
  const uint32_t last = efs.volume.cardSectors - 1;
  const uint32_t end = sectors > last - first ? last : first + sectors;
  primeHalf(first, audioRing.audioBuffer);
  primeHalf(first + 1, audioRing.audioBuffer + audioRing.audioSize / 2u);
  // Printed before the output starts: the map outlasts the primed ring.
  printHeap("[rawplay]");
  audioFrequency(RAW_RATE);
  audioStart();
  if (first + 2 < end && !bExit) stream(first + 2, end);
  while (SD_BytesLeftToRead() > 0) relax();
  file_fclose(&fp);
  audioStop();
  free(audioRing.audioBuffer);
  free(readBuffer);
}

}  // namespace fw
