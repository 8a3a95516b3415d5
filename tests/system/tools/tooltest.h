// Shared pieces of the tools' tests: the tools, the image, and small inputs
// of our own making (sine tones by sox, modules by modgen).
#pragma once

#include <string>
#include <vector>

#include "tools/modgen/modgen.h"
#include "tests/system/common/systest.h"

namespace tooltest {

// The target image: $PLAYER_ELF when set, else the one the Makefile builds.
std::string elf();
// Runs a shell command with `log` holding only its output; returns its status.
int sh(const std::string& command, std::string* log = nullptr);
// Shell-quotes one word.
std::string q(const std::string& s);
// Runs mkcard or modcheck with `args`; output in `log`, exit status returned.
int mkcard(const std::string& args, std::string& log);
int modcheck(const std::string& args, std::string& log);
// Writes a module file.
void writeModule(const std::string& path, const modgen::Module& m);
// A module with one looping square in channel 0 playing a few rows, and
// `sampleBytes` of sample data in all.
modgen::Module smallModule(uint32_t sampleBytes = 64);
// The partition of a card made with a partition table, cut out for fsck.fat.
std::string partitionOf(const std::string& image, const systest::ScratchDir& dir);
// 16-bit samples of a WAV file's data (after a 44-byte header).
std::vector<int16_t> wavSamples(const std::string& path);

}  // namespace tooltest
