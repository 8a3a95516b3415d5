// Building a card image the player plays: FAT16 or FAT32, with or without a
// partition table, the files in the given order, every RAW file in
// consecutive sectors and in a coding the player reads right.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mkcard {

// One input: a file or folder, and the card name asked for (FILE=NAME.EXT).
struct Input {
  std::string path;
  std::string name;  // empty: mkcard makes one
};

struct BuildOptions {
  std::string image;
  uint64_t size = 0;            // bytes; 0: chosen from the contents
  unsigned fatBits = 0;         // 0: FAT16 below 512 MiB, FAT32 from there
  bool partition = true;        // an MBR with one partition from sector 2048
  unsigned partitionType = 0;   // 0: 0x04/0x06 for FAT16, 0x0B for FAT32
  std::string label = "PLAYER";
  bool fullMix = false;         // PLAYER.CFG asks for the full mix
  bool tracker = false;         // and for the tracker effects
  std::vector<Input> inputs;
};

inline constexpr uint64_t kMiB = 1024 * 1024;
inline constexpr uint64_t kFat32From = 512 * kMiB;
inline constexpr uint64_t kSdscMax = 2048 * kMiB;
inline constexpr uint64_t kSdhcMax = 32768 * kMiB;
inline constexpr uint32_t kPartitionStart = 2048;

// Builds the card in a file beside `image` and puts it in its place only when
// it is complete; messages go to `log`. Returns 0 when all plays as meant, 2
// when the card is made but something on it will not, 1 on an error (and then
// `image` is as it was).
int buildCard(const BuildOptions& options, std::FILE* log);

// Parses a size such as 64M, 2G or 33554432; 0 when it is not one.
uint64_t parseSize(const std::string& text);

}  // namespace mkcard
