// A decode table built at compile time: entry K is Ops::pick<K>(), the
// handler for table index K.
#pragma once

#include <array>
#include <cstdint>
#include <utility>

namespace sim::cpu {

template <class Ops, std::size_t... K>
constexpr std::array<typename Ops::Handler, sizeof...(K)> decodeTable(std::index_sequence<K...>) {
  return {Ops::template pick<static_cast<uint32_t>(K)>()...};
}

}  // namespace sim::cpu
