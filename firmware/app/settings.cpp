// PLAYER.CFG: one setting a line, read once a mount before the first file.
#include "firmware/app/settings.h"

#include <cstdint>

#include "firmware/console/debug.h"
#include "firmware/mod/tracker.h"
#include "firmware/mod/voices.h"
#include "firmware/storage/efs.h"

namespace fw {
namespace {

constexpr const char* SETTINGS_FILE = "PLAYER.CFG";
// The settings' bits; the tracker effects' is the top one.
constexpr unsigned FULL_MIX = 1;
constexpr unsigned TRACKER = 2;

// Longer than either setting, so a line cut here is none of them.
constexpr unsigned LINE_KEPT = 20;
// The settings take a few dozen bytes. Read a byte at a time, a sector's
// worth bounds what a stray large file costs at mount.
constexpr uint32_t FILE_READ_MOST = 512;

// A line as read: the bytes that count, the first LINE_KEPT of them kept
// and zero-terminated.
struct Line {
  char text[LINE_KEPT + 1];
  unsigned length;
  unsigned number;
};

// Whether the line is `word`, letters in either case.
bool is(const Line& line, const char* word) {
  unsigned i = 0;
  for (; word[i] != '\0'; ++i) {
    if (i == line.length || (line.text[i] | 0x20) != word[i]) return false;
  }
  return i == line.length;
}

// The setting a finished line asks for; a blank one asks for none, quietly,
// any other is named.
unsigned settingOf(const Line& line) {
  if (line.length == 0) return 0;
  if (is(line, "mix=full")) return FULL_MIX;
  if (is(line, "effects=tracker")) return TRACKER;
  lpc2000_debug_printf("%s: line %u ignored: %s\n", SETTINGS_FILE, line.number, line.text);
  return 0;
}

}  // namespace

// Blanks and control bytes do not count, so CR LF ends a line as LF does; a
// byte past '~' shows as '?', so the file cannot drive the terminal.
void readSettings() {
  unsigned settings = 0;
  if (file_fopen(&fp, &efs.volume, SETTINGS_FILE, 'r') == 0) {
    Line line;
    line.length = 0;
    line.number = 1;
    bool more = true;
    while (more) {
      // Past the last byte a line end finishes the last line.
      uint8_t c = '\n';
      more = fp.position < FILE_READ_MOST && file_read(&fp, 1, &c) != 0;
      if (c == '\n') {
        settings |= settingOf(line);
        line.length = 0;
        ++line.number;
      } else if (c > ' ') {
        if (line.length < LINE_KEPT) {
          line.text[line.length] = shown(static_cast<char>(c));
          line.text[line.length + 1] = '\0';
        }
        ++line.length;
      }
    }
    file_fclose(&fp);
  }
  SetFullMix(settings & FULL_MIX);
  SetTrackerEffects(settings >> 1);
  if (settings & FULL_MIX) lpc2000_debug_printf("Mix: all channels\n");
  if (settings & TRACKER) lpc2000_debug_printf("Effects: tracker\n");
}

}  // namespace fw
