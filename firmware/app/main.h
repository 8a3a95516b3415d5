// The foreground program and the helper that names a file for the players.
#pragma once

namespace fw {

// NAME.EXT and its zero: at most 8 + 1 + 3 characters.
inline constexpr unsigned PRINTABLE_NAME_SIZE = 13;

// Runs the player for ever, mounting the card again whenever it comes back.
int main();
// NAME.EXT from a blank-padded 8.3 name and an extension of three letters.
char* makePrintableName(const char* name, const char* ext, char* out);

}  // namespace fw

extern "C" int firmwareEntry();
