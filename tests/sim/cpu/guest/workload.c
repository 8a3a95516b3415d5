/* The core's test and benchmark program: integer work of the kinds the
 * player does (table look-ups, multiply-accumulate mixing, division by
 * libgcc, recursion, interworking calls), the same source built for the
 * host so that a test can compare results. */
#include <stdint.h>

#include "tests/sim/cpu/guest/workload.h"

#if defined(__arm__)
#define ARM_CODE __attribute__((target("arm"), noinline))
#define THUMB_CODE __attribute__((target("thumb"), noinline))
#else
#define ARM_CODE __attribute__((noinline))
#define THUMB_CODE __attribute__((noinline))
#endif

static uint32_t crcTable[256];
static int16_t samples[WORKLOAD_SAMPLES];
static int32_t mixed[WORKLOAD_SAMPLES];
static uint32_t keys[WORKLOAD_KEYS];

THUMB_CODE static void makeTable(void) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crcTable[i] = c;
  }
}

THUMB_CODE static uint32_t crc32(const uint8_t* p, uint32_t n, uint32_t crc) {
  crc = ~crc;
  while (n--) crc = crcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

/* Four-voice mixing with volume and 16.16 stepping, as the player's mixer. */
ARM_CODE static void mix(uint32_t seed) {
  uint32_t pos[4] = {0, seed & 0xFFFF, seed >> 8, 12345};
  uint32_t step[4] = {0x10000, 0x18000, 0x0C000, 0x20001};
  int32_t vol[4] = {64, 48, 32, (int32_t)(seed & 63)};
  for (uint32_t i = 0; i < WORKLOAD_SAMPLES; ++i) {
    int32_t acc = 0;
    for (int v = 0; v < 4; ++v) {
      acc += samples[(pos[v] >> 16) % WORKLOAD_SAMPLES] * vol[v];
      pos[v] += step[v];
    }
    mixed[i] = acc >> 6;
  }
}

THUMB_CODE static void quicksort(uint32_t* a, int lo, int hi) {
  while (lo < hi) {
    uint32_t pivot = a[(lo + hi) / 2];
    int i = lo, j = hi;
    while (i <= j) {
      while (a[i] < pivot) ++i;
      while (a[j] > pivot) --j;
      if (i <= j) {
        uint32_t t = a[i];
        a[i] = a[j];
        a[j] = t;
        ++i;
        --j;
      }
    }
    if (j - lo < hi - i) {
      quicksort(a, lo, j);
      lo = i;
    } else {
      quicksort(a, i, hi);
      hi = j;
    }
  }
}

THUMB_CODE static uint32_t divisions(uint32_t seed) {
  uint32_t sum = 0;
  for (uint32_t i = 1; i < 64; ++i) sum += (seed ^ (i * 2654435761u)) / (i * 7 + 3);
  int64_t wide = (int64_t)(int32_t)seed * 1000003;
  return sum + (uint32_t)(wide / 977);
}

THUMB_CODE uint32_t workloadRound(uint32_t seed) {
  if (crcTable[1] == 0) makeTable();
  uint32_t x = seed | 1;
  for (int i = 0; i < WORKLOAD_SAMPLES; ++i) {
    x = x * 1664525u + 1013904223u;
    samples[i] = (int16_t)(x >> 16);
  }
  for (int i = 0; i < WORKLOAD_KEYS; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    keys[i] = x;
  }
  mix(seed);
  quicksort(keys, 0, WORKLOAD_KEYS - 1);
  uint32_t crc = crc32((const uint8_t*)mixed, sizeof mixed, seed);
  crc = crc32((const uint8_t*)keys, sizeof keys, crc);
  return crc + divisions(seed);
}

#if defined(__arm__)
uint32_t guestScramble(uint32_t v);

/* Patched by the host before a run: 0 means forever. */
volatile uint32_t roundLimit = 1;
volatile uint32_t result;
volatile uint32_t roundsDone;
volatile uint32_t irqCount;

void on_irq(void) { ++irqCount; }

int main(void) {
  uint32_t seed = 0x1234567;
  for (uint32_t i = 0; i != roundLimit; ++i) {
    seed = guestScramble(workloadRound(seed));
    result = seed;
    roundsDone = i + 1;
  }
  return 0;
}
#endif
