// modcheck on modules of our own making: the heap fit, the effects, the
// differences from common trackers and the channel warning.
#include <gtest/gtest.h>

#include "tests/system/tools/tooltest.h"

namespace {

using systest::ScratchDir;
using tooltest::q;

struct Case {
  const char* name;
  modgen::Module module;
  int status;
  std::vector<std::string> says;
  std::vector<std::string> never;
  std::string options = "";
};

modgen::Module withCells(modgen::Module m, std::initializer_list<std::pair<int, modgen::Cell>> cells) {
  int row = 1;
  for (const auto& [channel, cell] : cells) m.patterns[0].rows[static_cast<size_t>(row++)][static_cast<size_t>(channel)] = cell;
  return m;
}

std::vector<Case> cases() {
  const uint16_t c2 = static_cast<uint16_t>(modgen::notePeriod("C-2"));
  return {
      {"fits", tooltest::smallModule(1000), 0,
       {"plays on the player (", "sample 1: 1002", "pattern 1026", "total 4142, free rest 978", "effects:",
        "D   pattern break"},
       {"warning", "will not fit"}},
      {"does_not_fit", tooltest::smallModule(3000), 2,
       {"will not fit the player's heap", "1022 bytes more than the heap has"}, {"plays on the player"}},
      {"effects_and_differences",
       withCells(tooltest::smallModule(), {{0, {0, 0, 0x0, 0x37}}, {0, {0, 0, 0xE, 0xD3}}, {3, {c2, 1, 0xA, 0x04}},
                                           {0, {0, 0, 0x4, 0x44}}}),
       0,
       {"0   arpeggio", "(not played here)", "ED  note delay", "A   volume slide", "4   vibrato",
        "arpeggio (0xy) is not played", "note delay (EDy): the note starts at once",
        "first at order 0 (pattern 0) row 1 channel 0"},
       {"warning"}},
      {"notes_in_side_channels", withCells(tooltest::smallModule(), {{1, {c2, 1, 0, 0}}, {2, {c2, 1, 0, 0}}}), 0,
       {"warning: 2 notes in channels 1 and 2 (first at order 0 (pattern 0) row 1 channel 1)",
        "the slot the DAC does not receive"},
       {}},
      {"side_channels_in_the_full_mix", withCells(tooltest::smallModule(), {{1, {c2, 1, 0, 0}}, {2, {c2, 1, 0, 0}}}), 0,
       {"plays on the player ("}, {"warning"}, "--full-mix "},
  };
}

TEST(Modcheck, ReportsFitEffectsDifferencesAndChannels) {
  ScratchDir d("modcheck");
  for (const Case& c : cases()) {
    const std::string path = d.file(std::string(c.name) + ".mod");
    tooltest::writeModule(path, c.module);
    std::string log;
    EXPECT_EQ(tooltest::modcheck(c.options + q(path), log), c.status) << c.name << "\n" << log;
    for (const std::string& s : c.says) EXPECT_NE(log.find(s), std::string::npos) << c.name << ": no '" << s << "'\n" << log;
    for (const std::string& s : c.never) EXPECT_EQ(log.find(s), std::string::npos) << c.name << ": '" << s << "'\n" << log;
  }
}

TEST(Modcheck, TimesTheSongAndRefusesWhatIsNoModule) {
  ScratchDir d("modcheck-time");
  // Nine rows (the break is on row 8) and the six-tick lead-in at speed 6,
  // tempo 125: 60 ticks of 882 frames, 1.2 s.
  tooltest::writeModule(d.file("a.mod"), tooltest::smallModule());
  systest::writeFile(d.file("short.mod"), std::string(500, '\0'));
  std::string log;
  EXPECT_EQ(tooltest::modcheck(q(d.file("a.mod")), log), 0) << log;
  EXPECT_NE(log.find("plays on the player (1.2 s)"), std::string::npos) << log;
  EXPECT_EQ(tooltest::modcheck(q(d.file("short.mod")), log), 2) << log;
  EXPECT_NE(log.find("shorter than the 1084-byte module header"), std::string::npos) << log;
  EXPECT_EQ(tooltest::modcheck(q(d.file("none.mod")), log), 1) << log;
}

}  // namespace
