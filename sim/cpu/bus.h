// The contract between the core and a memory system. The core knows nothing
// about wait states: every access reports its whole cost through `now`.
#pragma once

#include <concepts>
#include <cstdint>

namespace sim::cpu {

// A memory system the core can run on.
//   fetch: instruction read of 2 or 4 bytes;
//   read/write: data access of 1, 2 or 4 bytes.
// `seq` is the ARM7TDMI SEQ signal: the access follows the previous one at
// the next address (S cycle) rather than starting a new burst (N cycle).
// Each call adds its cost in CPU cycles (1 + wait states) to `now`; internal
// (I) cycles are the core's own business. The bus aligns the address to the
// access width as the memory system would; the core rotates misaligned word
// loads itself. An access that hits nothing sets `fault`, which the core
// clears and turns into a prefetch abort (fetch) or a data abort. A bus may
// add refill(addr, bytes, now): the two fetches of a pipeline refill, whose
// opcodes the core discards, at the same cost as fetch, fetch.
template <class B>
concept Bus = requires(B& b, uint32_t addr, unsigned bytes, uint32_t value,
                       bool seq, uint64_t& now) {
  { b.fetch(addr, bytes, seq, now) } -> std::same_as<uint32_t>;
  { b.read(addr, bytes, seq, now) } -> std::same_as<uint32_t>;
  { b.write(addr, bytes, value, seq, now) } -> std::same_as<void>;
  { b.fault } -> std::convertible_to<bool>;
};

}  // namespace sim::cpu
