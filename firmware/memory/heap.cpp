// The player heap: one region above the stacks, a 16-bit header in front of
// every block (bit 15 in use, bits 14..0 the size with the header), best fit
// from pFreeHeap, coalescing of all neighbouring free blocks on every free.
#include "firmware/memory/heap.h"

#include "firmware/chip/reg.h"
#include "firmware/console/debug.h"

namespace fw {

constinit uint16_t* pHeapBegin = nullptr;
constinit uint16_t* pFreeHeap = nullptr;

namespace {

constexpr uint16_t IN_USE = 0x8000;
constexpr uint16_t SIZE_MASK = 0x7FFF;
constexpr uint16_t HEADER = 2;
// The largest block a 15-bit size field can describe.
constexpr size_t MAX_REQUEST = SIZE_MASK - HEADER - 1;

uint16_t* heapLimit() { return reinterpret_cast<uint16_t*>(chip::heapEnd()); }

uint16_t blockSize(const uint16_t* h) { return *h & SIZE_MASK; }
bool inUse(const uint16_t* h) { return (*h & IN_USE) != 0; }

// The header behind block h, or the end of the heap when h's size is not a
// plausible even size: a corrupted header then ends every walk instead of
// looping on it.
uint16_t* nextBlock(uint16_t* h) {
  const uint16_t size = blockSize(h);
  if (size < HEADER || (size & 1u) != 0) return heapLimit();
  const uintptr_t room = static_cast<uintptr_t>(chip::heapEnd() - reinterpret_cast<uint8_t*>(h));
  if (size >= room) return heapLimit();
  return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(h) + size);
}

// Lays one free block over the whole region, its start made even.
void setUp() {
  uint8_t* start = chip::heapBegin();
  uint16_t size = static_cast<uint16_t>(chip::heapEnd() - start);
  if ((reinterpret_cast<uintptr_t>(start) & 1u) != 0) {
    ++start;
    --size;
  }
  auto* h = reinterpret_cast<uint16_t*>(start);
  *h = size;
  pHeapBegin = h;
  pFreeHeap = h;
}

// True when p is the payload of a block on the heap's tiling.
bool isPayload(const void* p) {
  if (pHeapBegin == nullptr || p == nullptr) return false;
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  // A malloc(0) in the last two bytes has its payload at the very end.
  if (at <= reinterpret_cast<uintptr_t>(pHeapBegin) ||
      at > reinterpret_cast<uintptr_t>(heapLimit())) {
    return false;
  }
  for (uint16_t* h = pHeapBegin; h < heapLimit(); h = nextBlock(h)) {
    const uintptr_t payload = reinterpret_cast<uintptr_t>(h + 1);
    if (payload >= at) return payload == at;
  }
  return false;
}

}  // namespace

// Length of the run of free blocks starting at block, 0 when it is in use or
// past the end; counted in a loop so the stack use stays fixed.
uint16_t freeSpace(uint16_t* block) {
  uint16_t run = 0;
  for (uint16_t* h = block; h < heapLimit() && !inUse(h); h = nextBlock(h)) {
    run = static_cast<uint16_t>(run + blockSize(h));
  }
  return run;
}

// A payload of at least size bytes, not cleared; 0 after "Out of memory.\n".
void* malloc(size_t size) {
  if (pFreeHeap == nullptr) setUp();
  uint16_t* best = nullptr;
  if (size <= MAX_REQUEST) {
    const uint16_t need = static_cast<uint16_t>(((size + 1) & ~size_t{1}) + HEADER);
    for (uint16_t* h = pFreeHeap; h < heapLimit(); h = nextBlock(h)) {
      if (inUse(h) || blockSize(h) < need) continue;
      if (best == nullptr || blockSize(h) < blockSize(best)) best = h;
    }
    if (best != nullptr) {
      const uint16_t rest = static_cast<uint16_t>(blockSize(best) - need);
      *best = static_cast<uint16_t>(need | IN_USE);
      pFreeHeap = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(best) + need);
      if (pFreeHeap < heapLimit() && rest != 0) *pFreeHeap = rest;
      return best + 1;
    }
  }
  lpc2000_debug_printf("Out of memory.\n");
  return nullptr;
}

// Returns a block and merges every run of free blocks. An address malloc did
// not hand out (0, outside the heap, not a block's payload) is ignored.
void free(void* block) {
  if (!isPayload(block)) return;
  uint16_t* freed = static_cast<uint16_t*>(block) - 1;
  *freed = blockSize(freed);
  for (uint16_t* h = pHeapBegin; h < heapLimit();) {
    const uint16_t run = freeSpace(h);
    if (run == 0) {
      h = nextBlock(h);
      continue;
    }
    *h = run;
    if (h < pFreeHeap) pFreeHeap = h;
    h = nextBlock(h);
  }
}

// Prints the summary line, then one line per block in address order.
void printHeap(const char* label) {
  const uint32_t end = chip::busAddress(chip::heapEnd());
  const uint32_t size = static_cast<uint16_t>(end - chip::busAddress(chip::heapBegin()));
  const uint32_t begin = pHeapBegin ? chip::busAddress(pHeapBegin) : 0;
  const uint32_t next = pFreeHeap ? chip::busAddress(pFreeHeap) : 0;
  if (label != nullptr) {
    lpc2000_debug_printf("%s End of RAM: %X Heap Size: %u Beginning of Heap: %X Free Heap: %X\n",
                         label, end, size, begin, next);
  } else {
    lpc2000_debug_printf("End of RAM: %X Heap Size: %u Beginning of Heap: %X Free Heap: %X\n",
                         end, size, begin, next);
  }
  if (pHeapBegin == nullptr) return;
  for (uint16_t* h = pHeapBegin; h < heapLimit(); h = nextBlock(h)) {
    lpc2000_debug_printf(inUse(h) ? "  Heap Address: %X Size: %u (in-use)\n"
                                  : "  Heap Address: %X Size: %u (free)\n",
                         chip::busAddress(h), static_cast<uint32_t>(blockSize(h)));
  }
}

}  // namespace fw
