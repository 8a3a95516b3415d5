// The MOD player's playback loop: the loader below it fills the tables, the
// sequencer drives the voices and mixes the passes.
#include "firmware/mod/modplay.h"

#include "firmware/audio/audio.h"
#include "firmware/console/debug.h"
#include "firmware/memory/heap.h"
#include "firmware/mod/mixpass.h"
#include "firmware/mod/modload.h"
#include "firmware/mod/music.h"
#include "firmware/player/idle.h"
#include "firmware/player/stop.h"
#include "firmware/storage/disk.h"
#include "firmware/storage/efs.h"

namespace fw {
namespace {

constexpr uint32_t kPlayRate = 44100;

}  // namespace

void playMOD(const char* path) {
  bExit = 0;
  audioRing.audioSize = kModRingHalfwords;
  audioRing.audioBuffer = static_cast<uint16_t*>(malloc(kModRingBytes));
  // Without the ring or the header image there is nothing to play into or from.
  if (audioRing.audioBuffer != nullptr && loadModule(path)) {
    audioFrequency(kPlayRate);
    initMixer();
    initMusic();
    printHeap(nullptr);
    audioStart();
    bExit = 0;
    // A card that no longer answers ends the file at once, as the RAW
    // player does: the pass then ends too and the card is looked for.
    do {
      if (doMix() == 0) readBetweenPasses();
      doIdle();
    } while (bExit == 0 && !diskLost());
    audioStop();
    lpc2000_debug_printf("Closing...\n");
    file_fclose(&fp);
  }
  releaseModule();
  if (audioRing.audioBuffer != nullptr) free(audioRing.audioBuffer);
}

}  // namespace fw
