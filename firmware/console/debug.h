// The formatted debug print through which every console message goes.
#pragma once

namespace fw {

using putcharfunc_t = int (*)(int);

// Sets the output routine; nothing may print before it is set.
void lpc2000_debug_devopen(putcharfunc_t put);
// Formats and sends; each "\n" goes out as CR LF. Always returns 0.
int lpc2000_debug_printf(const char* format, ...);

}  // namespace fw
