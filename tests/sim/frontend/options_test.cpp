#include <gtest/gtest.h>

#include "sim/frontend/options.h"

namespace sim::frontend {
namespace {

std::string parse(std::vector<const char*> args, Options& o) {
  args.insert(args.begin(), "lpc-sim");
  return parseOptions(static_cast<int>(args.size()), args.data(), o);
}

TEST(Options, KeyEscapes) {
  struct Case { const char* in; bool ok; std::string out; };
  const Case cases[] = {
      {"abc", true, "abc"},
      {"a\\sb", true, "a b"},
      {"\\n\\r\\t", true, "\n\r\t"},
      {"\\\\", true, "\\"},
      {"\\x41\\xff", true, std::string("A\xff")},
      {"\\x4", false, ""},
      {"\\xg1", false, ""},
      {"\\q", false, ""},
      {"end\\", false, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(unescapeKeys(c.in, out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
}

TEST(Options, FullCommandLine) {
  Options o;
  ASSERT_EQ(parse({"--card", "c.img", "--card-type", "sdhc", "--seconds", "2.5", "--until",
                   "Played all", "--keys", "1:n 2.5:\\s", "--press", "0.5-1.5:next 3-4:up",
                   "--battery", "raw:700", "--seed", "42", "--trace", "io", "player.elf"},
                  o),
            "");
  EXPECT_EQ(o.image, "player.elf");
  EXPECT_EQ(o.card, "c.img");
  EXPECT_TRUE(o.sdhc);
  EXPECT_DOUBLE_EQ(o.seconds, 2.5);
  EXPECT_EQ(o.until, "Played all");
  ASSERT_EQ(o.keys.size(), 2u);
  EXPECT_DOUBLE_EQ(o.keys[1].at, 2.5);
  EXPECT_EQ(o.keys[1].bytes, " ");
  ASSERT_EQ(o.presses.size(), 2u);
  EXPECT_EQ(o.presses[0].button, Button::Next);
  EXPECT_DOUBLE_EQ(o.presses[1].to, 4);
  EXPECT_EQ(o.batteryRaw, 700);
  EXPECT_EQ(o.seed, 42u);
  EXPECT_TRUE(o.traceIo);
  EXPECT_FALSE(o.traceInstructions);
}

TEST(Options, HelpAnywhereEndsTheParse) {
  for (std::vector<const char*> args : {std::vector<const char*>{"--help"},
                                        {"a.elf", "--card", "c.img", "--help", "--frob"}}) {
    Options o;
    EXPECT_EQ(parse(args, o), "");
    EXPECT_TRUE(o.help);
  }
}

TEST(Options, ErrorsNameTheOption) {
  struct Case { std::vector<const char*> args; const char* mentions; };
  const Case cases[] = {
      {{}, "no image"},
      {{"a.elf", "b.elf"}, "more than one image"},
      {{"--card-type", "mmc", "a.elf"}, "--card-type"},
      {{"--seconds", "-1", "a.elf"}, "--seconds"},
      {{"--seconds", "x", "a.elf"}, "--seconds"},
      {{"--press", "2-1:next", "a.elf"}, "--press"},
      {{"--press", "1-2:jump", "a.elf"}, "--press"},
      {{"--keys", "n", "a.elf"}, "--keys"},
      {{"--battery", "raw:2000", "a.elf"}, "--battery"},
      {{"--bogus", "1", "a.elf"}, "unknown option --bogus"},
      {{"a.elf", "--card"}, "--card wants a value"},
      {{"a.elf", "--frob"}, "unknown option --frob"},
      {{"--frob", "a.elf"}, "unknown option --frob"},
      {{"a.elf", "--trace"}, "--trace wants insn"},
  };
  for (const Case& c : cases) {
    Options o;
    std::string err = parse(c.args, o);
    EXPECT_NE(err.find(c.mentions), std::string::npos) << "got: " << err;
  }
}

}  // namespace
}  // namespace sim::frontend
