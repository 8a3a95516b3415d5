// The debug print: a fixed set of conversions, every character through one
// settable output routine, each line feed sent as CR LF.
#include "firmware/console/debug.h"

#include <cstdarg>
#include <cstdint>

namespace fw {

constinit putcharfunc_t putcharfunc = nullptr;

namespace {

// 11 characters and a zero hold any 32-bit value in decimal or hex.
constexpr unsigned SCRATCH_SIZE = 12;

// Lower-cases an ASCII letter; other bytes pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Sends each byte of a zero-terminated text; a null pointer sends nothing.
void putText(const char* text) {
  if (text == nullptr) return;
  while (*text != '\0') myputchar(static_cast<unsigned char>(*text++));
}

// Sends `value` in `base`, padded in front with `fill` up to `width` digits.
void putNumber(uint32_t value, uint32_t base, unsigned width, char fill) {
  char scratch[SCRATCH_SIZE];
  unsigned n = 0;
  do {
    const uint32_t digit = value % base;
    scratch[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
    value /= base;
  } while (value != 0 && n < SCRATCH_SIZE - 1);
  for (unsigned i = n; i < width; ++i) myputchar(static_cast<unsigned char>(fill));
  while (n > 0) myputchar(static_cast<unsigned char>(scratch[--n]));
}

}  // namespace

// Stores the output routine every later print goes through.
void lpc2000_debug_devopen(putcharfunc_t put) { putcharfunc = put; }

// Sends one character, a line feed as CR LF. Dropped while no routine is set,
// so an early print cannot jump through a null pointer.
void myputchar(int ch) {
  if (putcharfunc == nullptr) return;
  if (ch == '\n') putcharfunc('\r');
  putcharfunc(ch);
}

// Walks the format; returns 0. A format that ends inside a conversion stops
// at its terminating zero instead of reading past it.
int lpc2000_debug_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') {
      myputchar(static_cast<unsigned char>(*f));
      continue;
    }
    char c = *++f;
    char fill = '\0';
    unsigned width = 0;
    if (c == '0' || c == ' ') {
      fill = c;
      c = *++f;
      if (isDigit(c)) {
        width = static_cast<unsigned>(c - '0');
        c = *++f;
      }
    }
    if (c == 'l' || c == 'L') c = *++f;
    if (c == '\0') break;
    switch (lower(c)) {
      case 'c':
        myputchar(va_arg(args, int) & 0xFF);
        break;
      case 's':
        putText(va_arg(args, const char*));
        break;
      case 'd':
      case 'i': {
        const int32_t v = va_arg(args, int32_t);
        uint32_t magnitude = static_cast<uint32_t>(v);
        if (v < 0) {
          myputchar('-');
          magnitude = 0u - magnitude;
        }
        putNumber(magnitude, 10, width, fill);
        break;
      }
      case 'u':
        putNumber(va_arg(args, uint32_t), 10, width, fill);
        break;
      case 'x':
        putNumber(va_arg(args, uint32_t), 16, width, fill);
        break;
      default:
        myputchar(static_cast<unsigned char>(c));
        break;
    }
  }
  va_end(args);
  return 0;
}

}  // namespace fw
