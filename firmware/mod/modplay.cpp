// Module loading and the playback loop.
#include "firmware/mod/modplay.h"

namespace fw {

// Plays one module file to its end (not yet: returns at once).
void playMOD(const char* path) { (void)path; }

}  // namespace fw
