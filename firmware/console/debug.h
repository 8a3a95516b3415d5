// The formatted debug print through which every console message goes.
#pragma once

namespace fw {

using putcharfunc_t = int (*)(int);

// The output routine; 0 until lpc2000_debug_devopen sets it.
extern putcharfunc_t putcharfunc;

// Sets the output routine; nothing may print before it is set.
void lpc2000_debug_devopen(putcharfunc_t put);
// Formats and sends; each "\n" goes out as CR LF. Always returns 0.
// Conversions: c s d i u x (either case), optional '0' or ' ' fill flag with a
// one-digit width, an ignored l/L; any other letter prints itself.
int lpc2000_debug_printf(const char* format, ...);
// The per-character path: a line feed goes out as CR then LF.
void myputchar(int ch);
// A byte from outside (a file name, a file's text) as the console shows it:
// printable ASCII as it is, anything else as '?', so that it cannot drive
// the terminal.
inline char shown(char c) { return (c >= ' ' && c <= '~') ? c : '?'; }

}  // namespace fw
