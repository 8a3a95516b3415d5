/* The test program's work, shared by the ARM build and the host. */
#pragma once

#include <stdint.h>

#define WORKLOAD_SAMPLES 256
#define WORKLOAD_KEYS 128

#ifdef __cplusplus
extern "C" {
#endif
/* One round of work; returns the next seed. */
uint32_t workloadRound(uint32_t seed);
#ifdef __cplusplus
}
#endif
