// The foreground program: bring-up, the card listing, and the endless play
// loop over the root directory.
#include "firmware/app/main.h"

#include "firmware/app/settings.h"
#include "firmware/app/system.h"
#include "firmware/audio/audio.h"
#include "firmware/console/debug.h"
#include "firmware/console/uart.h"
#include "firmware/mod/modplay.h"
#include "firmware/raw/rawplay.h"
#include "firmware/storage/disk.h"
#include "firmware/storage/efs.h"

namespace fw {
namespace {

constexpr uint16_t UART_DIVISOR = 37;   // 67.7376 MHz / (16 x 37) = 114,422 bit/s
constexpr uint8_t UART_8N1 = 3;
constexpr uint8_t UART_FIFO_ON = 0x81;

constexpr unsigned BASE_LEN = 8;
constexpr unsigned EXT_AT = 8;
constexpr unsigned NAME_END = 11;

enum class Kind { Skip, Raw, Mod };

// The listing lives as long as main; kept off the 436-byte System stack.
constinit DirListing dirList{};

// Kind of an entry by its extension bytes, matched exactly in upper case.
Kind classify(const char* name) {
  const char* e = name + EXT_AT;
  if (e[0] == 'R' && e[1] == 'A' && e[2] == 'W') return Kind::Raw;
  if (e[0] == 'M' && e[1] == 'O' && e[2] == 'D') return Kind::Mod;
  return Kind::Skip;
}

// The next root entry with its name zero-terminated after the extension;
// null at the end of the directory or once the card no longer answers.
DirEntry* nextEntry() {
  if (diskLost() || ls_getNext(&dirList) != 0) return nullptr;
  dirList.currentEntry.name[NAME_END] = '\0';
  return &dirList.currentEntry;
}

// A name as printed: a crafted entry cannot send the terminal control sequences.
void printName(const char* name) {
  while (*name != '\0') myputchar(shown(*name++));
}

// The one-line marker of a skipped entry; a bare CR lets the next line overwrite it.
void reportSkipped(const char* name) {
  lpc2000_debug_printf("Scanning: ");
  printName(name);
  uart0Putch('[');
  uart0Putch(shown(name[EXT_AT]));
  uart0Putch(shown(name[EXT_AT + 1]));
  uart0Putch(shown(name[EXT_AT + 2]));
  uart0Putch(']');
  uart0Putch('\r');
}

// Prints the root directory once, names blank-padded as stored.
void listDirectory() {
  ls_openDir(&dirList, &efs.volume, "/");
  while (const DirEntry* e = nextEntry()) {
    printName(e->name);
    lpc2000_debug_printf(" ( %li bytes )\n", e->size);
  }
}

// One pass over the root directory, playing each RAW and MOD entry in turn;
// false when it ended because the card no longer answers.
bool playPass() {
  ls_openDir(&dirList, &efs.volume, "/");
  while (const DirEntry* e = nextEntry()) {
    const Kind kind = classify(e->name);
    if (kind == Kind::Skip) {
      reportSkipped(e->name);
      continue;
    }
    char path[PRINTABLE_NAME_SIZE];
    makePrintableName(e->name, kind == Kind::Raw ? "RAW" : "MOD", path);
    lpc2000_debug_printf("Playing file ");
    printName(path);
    lpc2000_debug_printf("...\n");
    if (kind == Kind::Raw) {
      playRAW(path);
    } else {
      playMOD(path);
    }
    lpc2000_debug_printf("\r\n");
  }
  if (diskLost()) return false;
  lpc2000_debug_printf("Played all, starting over...\n");
  return true;
}

// Brings the card up, mounts it, lists the root and takes the settings it
// carries: the start-up's lines.
bool mountCard() {
  lpc2000_debug_printf("Initializing... ");
  const int8_t result = static_cast<int8_t>(efs_init(&efs, nullptr) & 0xFF);
  if (result != 0) {
    lpc2000_debug_printf("failed with %i.\n", static_cast<int>(result));
    return false;
  }
  lpc2000_debug_printf("OK!\n");
  lpc2000_debug_printf("Directory:\n");
  listDirectory();
  readSettings();
  return true;
}

// A card that answers but does not mount is tried again after this many
// probes at first, twice as many after each failure up to MOST_PROBES: a
// try about once a second, then every four seconds at the most.
constexpr unsigned FIRST_PROBES = 1;
constexpr unsigned MOST_PROBES = 4;

// One mount with the console muted; true when the card mounted. Its failure
// was reported by the first try already.
bool mountsQuietly() {
  lpc2000_debug_devopen(nullptr);
  const bool mounted = efs_init(&efs, nullptr) == 0;
  lpc2000_debug_devopen(uart0Putch);
  return mounted;
}

// Returns once a card has been put in, or once the card in the slot mounts
// when tried quietly, so that mountCard's lines report it. Presence is
// probed about once a second (a probe takes that long).
void awaitCard() {
  unsigned probes = FIRST_PROBES;
  for (;;) {
    for (unsigned i = 0; i < probes; ++i) {
      if (!diskPresent()) {
        while (!diskPresent()) {}
        return;
      }
    }
    if (mountsQuietly()) return;
    if (probes < MOST_PROBES) probes *= 2;
  }
}

}  // namespace

// NAME.EXT from a blank-padded 8.3 name: the base up to its first blank, a
// dot, the extension given, a zero. Returns out.
char* makePrintableName(const char* name, const char* ext, char* out) {
  unsigned n = 0;
  while (n < BASE_LEN && name[n] != ' ') {
    out[n] = name[n];
    ++n;
  }
  out[n++] = '.';
  for (unsigned i = 0; i < 3; ++i) out[n++] = ext[i];
  out[n] = '\0';
  return out;
}

// Plays for ever: a card that is lost, was never there or did not mount is
// looked for again and played from its first entry once it mounts.
int main() {
  systemInit();
  gpioInit();
  uart0Init(UART_DIVISOR, UART_8N1, UART_FIFO_ON);
  uart0Puts("\r\nCORVALE Digital Audio Player v0.6.0\r\n");
  uart0Puts("(C) 2026 The Corvale player developers\r\n");
  uart0Puts("https://corvale.example/player\r\n\r\n");
  audioInit();
  lpc2000_debug_devopen(uart0Putch);

  for (;;) {
    if (mountCard()) {
      while (playPass()) {}
      lpc2000_debug_printf("Card lost, looking for a card...\n");
    }
    awaitCard();
  }
}

}  // namespace fw

// The reset code's way into the firmware: a plain symbol it can branch to.
extern "C" int firmwareEntry() { return fw::main(); }
