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

// A payload of at least size bytes, or 0 after "Out of memory.\n".
void* malloc(size_t size);
// Gives a block back; addresses malloc did not return are ignored.
void free(void* block);
// Prints the heap map, with the label in front of the summary line when given.
void printHeap(const char* label);
// Bytes in the run of free blocks that starts at block (0 when it is in use).
uint16_t freeSpace(uint16_t* block);

}  // namespace fw
