// modgen's command line: a description with a mistake names the input and
// what is allowed instead of aborting.
#include <gtest/gtest.h>

#include "tests/system/tools/tooltest.h"

namespace {

using systest::ScratchDir;
using tooltest::q;

// Each case adds one cell line to the same valid song, so a changed exit status points to that
// cell.
TEST(Modgen, NamesTheMistakeAndWhatIsAllowed) {
  ScratchDir d("modgen");
  const std::string head = "patterns 1\norders 0\nsample 1 square 64 32\n";
  const struct {
    const char* cell;
    int status;
    // A fragment sought anywhere in the output, so a case may leave out the line number or the
    // hint.
    const char* says;
  } cases[] = {
      {"cell 0 0 0 C-2 1 C 40", 0, ""},
      {"cell 0 0 0 214 1 0 00", 0, ""},
      {"cell 0 0 0 C-4 1 0 00", 1, "line 4: bad note C-4: a note C-1 to B-3 (octaves 1-3"},
      {"cell 0 0 0 H-2 1 0 00", 1, "bad note H-2"},
      {"cell 0 0 0 --- 1 0 zz", 1, "line 4: bad parameter zz: two hex digits 00-FF"},
      {"cell 0 0 0 --- 1 G 00", 1, "bad effect G: one hex digit 0-F"},
      {"cell 0 0 0 --- 1 0 100", 1, "bad parameter 100"},
  };
  std::string log;
  for (const auto& c : cases) {
    systest::writeFile(d.file("song.txt"), head + c.cell + "\n");
    EXPECT_EQ(tooltest::sh(q(TOOL_MODGEN) + " " + q(d.file("song.txt")) + " " + q(d.file("song.mod")), &log), c.status)
        << c.cell << "\n" << log;
    EXPECT_NE(log.find(c.says), std::string::npos) << c.cell << ": no '" << c.says << "'\n" << log;
  }
  // Options are tried without any file names: help ends with 0, an unknown option with 1 like a
  // bad cell.
  EXPECT_EQ(tooltest::sh(q(TOOL_MODGEN) + " --help", &log), 0) << log;
  EXPECT_EQ(tooltest::sh(q(TOOL_MODGEN) + " --frob", &log), 1) << log;
  EXPECT_NE(log.find("modgen: unknown option --frob"), std::string::npos) << log;
}

}  // namespace
