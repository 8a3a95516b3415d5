// The player heap: 5,120 bytes above the stacks, in-band 16-bit headers,
// best fit, coalescing on every free.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fw {

// Header of the first block, and where the next allocation scan starts;
// both 0 until the first malloc. The simulator reads them for its stats.
extern uint16_t* pHeapBegin;
extern uint16_t* pFreeHeap;

void* malloc(size_t size);
void free(void* block);
// Prints the heap map, with the label in front of the summary line when given.
void printHeap(const char* label);

}  // namespace fw
