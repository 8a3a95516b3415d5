// Console fakes: the debug print formats with the host's vsnprintf, which
// agrees with ours on the conversions the audio code uses.
#include "tests/unit/audio/support/fake_console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "firmware/console/debug.h"
#include "firmware/console/uart.h"

namespace fake {
namespace {
Console theConsole;
}
Console& console() { return theConsole; }
Console& resetConsole() {
  theConsole = Console{};
  return theConsole;
}
}  // namespace fake

namespace fw {

void lpc2000_debug_devopen(putcharfunc_t) {}

int lpc2000_debug_printf(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fake::theConsole.printed += text;
  return 0;
}

void uart0Init(uint16_t, uint8_t, uint8_t) {}
int uart0Putch(int ch) {
  fake::theConsole.raw += static_cast<char>(ch);
  return ch & 0xFF;
}
const char* uart0Puts(const char* text) {
  fake::theConsole.raw += text;
  return text + std::strlen(text);
}
int uart0Getch() {
  ++fake::theConsole.getchCalls;
  if (fake::theConsole.keys.empty()) return -1;
  const int key = fake::theConsole.keys.front();
  fake::theConsole.keys.pop_front();
  return key;
}

}  // namespace fw
