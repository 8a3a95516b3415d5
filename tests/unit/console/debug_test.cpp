// The debug print's format walk, one table of the edge cases that matter.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "firmware/console/debug.h"

namespace {

std::string line;

int capture(int ch) {
  line.push_back(static_cast<char>(ch));
  return ch;
}

struct Case {
  const char* what;
  std::function<int()> print;
  const char* expected;
};

using fw::lpc2000_debug_printf;

const Case kCases[] = {
    {"plain text", [] { return lpc2000_debug_printf("OK!"); }, "OK!"},
    {"l and L are skipped", [] { return lpc2000_debug_printf("%li %lu %Ld", -5, 7u, 3); }, "-5 7 3"},
    {"hex digits upper case in both cases",
     [] { return lpc2000_debug_printf("%x %X", 0xabcu, 0x40000c00u); }, "ABC 40000C00"},
    {"zero prints one digit", [] { return lpc2000_debug_printf("%u %x %d", 0u, 0u, 0); }, "0 0 0"},
    {"zero fill to width", [] { return lpc2000_debug_printf("%02x", 5u); }, "05"},
    {"width never cuts", [] { return lpc2000_debug_printf("%02x", 0x1ABu); }, "1AB"},
    {"sign before blank fill", [] { return lpc2000_debug_printf("% 3d", -7); }, "-  7"},
    {"sign before zero fill", [] { return lpc2000_debug_printf("%05i", -42); }, "-00042"},
    {"blank fill unsigned", [] { return lpc2000_debug_printf("[% 5u]", 42u); }, "[   42]"},
    {"fill flag without width", [] { return lpc2000_debug_printf("%0d", 42); }, "42"},
    {"zero width", [] { return lpc2000_debug_printf("%00d", 42); }, "42"},
    {"width with length letter", [] { return lpc2000_debug_printf("%08lX", 0x1Fu); }, "0000001F"},
    {"digit after % is no width and takes no value",
     [] { return lpc2000_debug_printf("%4d|%u", 9u); }, "4d|9"},
    {"minus after % prints itself", [] { return lpc2000_debug_printf("%-5d|%u", 9u); }, "-5d|9"},
    {"second width digit is the letter",
     [] { return lpc2000_debug_printf("%012d|%u", 8u); }, "2d|8"},
    {"percent sign", [] { return lpc2000_debug_printf("100%%|%u", 1u); }, "100%|1"},
    {"unknown letter prints itself", [] { return lpc2000_debug_printf("%p|%u", 3u); }, "p|3"},
    {"most negative value", [] { return lpc2000_debug_printf("%d", INT32_MIN); }, "-2147483648"},
    {"largest unsigned", [] { return lpc2000_debug_printf("%09u", UINT32_MAX); }, "4294967295"},
    {"upper-case conversions",
     [] { return lpc2000_debug_printf("%C%S%D%I%U", 'x', "yz", -1, 2, 3u); }, "xyz-123"},
    {"c takes the low byte", [] { return lpc2000_debug_printf("%c", 0x141); }, "A"},
    {"LF in format", [] { return lpc2000_debug_printf("a\nb"); }, "a\r\nb"},
    {"CR LF in format", [] { return lpc2000_debug_printf("\r\n"); }, "\r\r\n"},
    {"LF inside %s", [] { return lpc2000_debug_printf("%s", "a\nb"); }, "a\r\nb"},
    {"LF through %c", [] { return lpc2000_debug_printf("%c", '\n'); }, "\r\n"},
    {"strings and numbers mixed",
     [] { return lpc2000_debug_printf("%s ( %li bytes )\n", "SONG    MOD", 900u); },
     "SONG    MOD ( 900 bytes )\r\n"},
    {"null string prints nothing", [] { return lpc2000_debug_printf("[%s]", nullptr); }, "[]"},
    {"lone % at the end", [] { return lpc2000_debug_printf("ab%"); }, "ab"},
    {"flag at the end", [] { return lpc2000_debug_printf("ab%0"); }, "ab"},
    {"flag and width at the end", [] { return lpc2000_debug_printf("ab% 3"); }, "ab"},
};

TEST(DebugPrint, FormatTable) {
  fw::lpc2000_debug_devopen(capture);
  for (const Case& c : kCases) {
    line.clear();
    EXPECT_EQ(c.print(), 0) << c.what;
    EXPECT_EQ(line, c.expected) << c.what;
  }
}

TEST(DebugPrint, NothingGoesOutBeforeDevopen) {
  line.clear();
  fw::lpc2000_debug_devopen(nullptr);
  EXPECT_EQ(fw::lpc2000_debug_printf("lost %u\n", 1u), 0);
  fw::myputchar('x');
  EXPECT_EQ(line, "");
  fw::lpc2000_debug_devopen(capture);
  fw::myputchar('\n');
  EXPECT_EQ(line, "\r\n");
}

}  // namespace
