// One C++ function, so that the test program's symbol table holds a
// mangled name.
#include <stdint.h>

namespace guest {

// Mixes the bits of v; the round's result passes through it.
uint32_t scramble(uint32_t v) { return (v ^ (v >> 15)) * 0x2C1B3C6Du; }

}  // namespace guest

extern "C" uint32_t guestScramble(uint32_t v) { return guest::scramble(v); }
