// Card names: the 8.3 short names the player lists and opens, and what kind
// of file mkcard makes of an input.
#pragma once

#include <string>

namespace mkcard {

enum class Kind { Module, Raw, Audio, Other };

// The kind of an input by its extension, any case: MOD, RAW, audio that sox
// converts (WAV, FLAC, ...), or anything else (copied, and skipped by the player).
Kind kindOf(const std::string& path);

// True for a valid upper-case 8.3 name: 1-8 name characters, a dot and 0-3
// extension characters, none of them outside what FAT allows in a short name.
bool isShortName(const std::string& name);

// The short name mkcard stores an input of `kind` as: the base name upper-cased,
// with the characters FAT refuses dropped, cut to 8; the extension RAW for
// audio, else the input's own upper-cased and cut to 3.
std::string shortNameFor(const std::string& path, Kind kind);

// `text` in upper case.
std::string upperCase(std::string text);

// The extension of a name (after its last dot), empty when there is none.
std::string extensionOf(const std::string& name);
// The final component of a path.
std::string baseNameOf(const std::string& path);

}  // namespace mkcard
