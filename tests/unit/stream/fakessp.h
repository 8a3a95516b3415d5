// A stand-in for the host port while the simulator's SSP and card models are
// not in the tree: SSP FIFOs clocked over time, the SSP interrupt taken
// between register accesses, and a card that answers READ_SINGLE_BLOCK.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fakessp {

struct Card {
  uint8_t r1 = 0x00;          // answer to every command
  bool sendsToken = true;
  unsigned latency = 20;      // bytes of 0xFF before the token
};

void reset(const Card& card);
// The data byte `i` of card sector `sector`.
uint8_t dataByte(uint32_t sector, unsigned i);
uint8_t imsc();
uint64_t cycle();
// Commands the card saw: index, argument, cycle of the first byte.
struct Command {
  uint8_t index;
  uint32_t argument;
  uint64_t at;
};
const std::vector<Command>& commands();
// Cycle at which the last byte (CRC included) of the most recent block was clocked.
uint64_t blockEndAt();
unsigned blockBytesClocked();
std::string& console();

}  // namespace fakessp
