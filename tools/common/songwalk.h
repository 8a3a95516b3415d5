// Whether a song ends on the player, and when: the player's own sequencer
// walks the song tick by tick without mixing. The walk keeps the song-wide
// state at every row tick; a state seen before means the player comes back
// to it for ever, so the song never ends.
#pragma once

#include <cstdint>

namespace tools {

struct SongWalk {
  enum class End { Ends, NeverEnds, TooLong } end = End::Ends;
  uint64_t frames = 0;       // output frames until the end, or until the state repeats
  uint32_t rowTicks = 0;
  uint8_t backOrder = 0;     // NeverEnds: the order and row it comes back to
  uint8_t backRow = 0;
};

// Walks the song of a module whose first 1,084 bytes are `header`; the player's
// file_fread must serve the module's patterns from the open fw::fp meanwhile.
// Leaves the sequencer as a fresh playback would find it.
SongWalk walkSong(const uint8_t* header, uint64_t fileSize);

}  // namespace tools
