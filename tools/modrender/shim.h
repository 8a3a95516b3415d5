// Host stand-ins for the board around the MOD player: one file on a pretend
// card, the sample interrupt as a frame counter in doIdle, the console as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

// The card holds this one file; every path opens it unless opening is made to
// fail (shimfile.cpp, in mod_host only).
void setFile(std::vector<uint8_t> bytes);
void setOpenFails(bool fails);

// Frames the pretend interrupt sends per doIdle call while the output runs.
// One frame per call keeps the mixer never late, as on the board.
void setFramesPerIdle(uint32_t frames);
// After this many sent frames doIdle asks for the next file (0: no limit).
void setFrameLimit(uint64_t frames);
// Echo the console to stdout as well as keeping it.
void setEcho(bool echo);

// Called at every doIdle while the output runs, after its frames are sent.
void setIdleHook(void (*hook)());
// Frames mixed into the ring by the time the output stopped (sent and still
// ahead, less the initial ring of fill values).
uint64_t mixedFrames();

// Connects the debug print to the kept console text.
void connectConsole();
// Clears the sent stream and the console text for the next playback.
void resetCapture();
// The even slot of every frame sent since the last reset.
const std::vector<int16_t>& sent();
// The console text since the last reset, with CR LF as sent.
const std::string& console();

}  // namespace modhost
