// The console as the tests see it: what the debug print and uart0Puts sent,
// and the keys waiting in the UART.
#pragma once

#include <deque>
#include <string>

namespace fake {

struct Console {
  std::string printed;   // through lpc2000_debug_printf, "\n" untranslated
  std::string raw;       // through uart0Puts
  std::deque<int> keys;
  int getchCalls = 0;
};

Console& console();
Console& resetConsole();

}  // namespace fake
