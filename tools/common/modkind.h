// What a file given as a module is: a four-channel, 31-sample module the
// player reads as written, a module for another channel count (which the
// player still reads as four channels, so it sounds wrong), or not a module
// the player reads at all, with what it looks like where that is cheap to tell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tools {

enum class ModKind { FourChannel, OtherChannels, NotModule };

// More than any module holds (a 32-channel one with 128 patterns and 31 full
// samples is near 5 MB): the tools read no further and call it no module.
inline constexpr size_t kModuleFileMax = 16 * 1024 * 1024;

// The module tools' exit statuses, worst last (modcheck, modrender; the user
// guide lists them): a run over several files ends with the worst.
enum Status { kAsWritten = 0, kFailed = 1, kNotAsWritten = 2, kOtherChannels = 3, kNotModule = 4 };

struct ModClass {
  ModKind kind = ModKind::NotModule;
  unsigned channels = 0;  // for OtherChannels; 4 for FourChannel
  std::string what;       // "a WAV file (RIFF/WAVE)", "8 channels (tag FLT8)", "tag M.K."
  bool byLayout = false;  // FourChannel without a known tag, taken for its layout
};

// What a file is by its first bytes where they say it: "a WAV file
// (RIFF/WAVE)", a FLAC, Ogg or MP3 file, an XM, S3M or IT module, "a text
// file"; empty for anything else (a module, sound without a header, ...).
std::string knownFormat(const uint8_t* head, size_t have);

// Classifies a file from its first `have` bytes (all of it, or at least the
// 1,084-byte header) and its whole size.
ModClass classifyModule(const uint8_t* head, size_t have, uint64_t fileSize);

}  // namespace tools
