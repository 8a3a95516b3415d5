// Card faults while a module plays: a failed refill silences its channel for
// good and the song goes on; a card that stops answering ends the file within
// a few milliseconds of the first unanswered read, whether the reads are a
// streamed sample's refills or a heap-only module's patterns, and the card
// put back plays from its first file. The modules last minutes, so nothing
// here ends by itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/system/common/json.h"
#include "tools/modgen/modgen.h"
#include "tests/system/reliability/card.h"

namespace {

using systest::ScratchDir;

constexpr int kOrders = 64;  // one pattern of 3.84 s played 64 times: four minutes
constexpr int16_t kFill = 31;  // what the DAC gets from a ring no channel plays into
constexpr size_t kSilentRun = 256;

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Speed 3 from the first row on.
void speed3(modgen::Pattern& p) { p.rows[0][1] = {0, 0, 0xF, 3}; }

// Four 6 KB looping samples (none fits the heap), notes every 16 rows on all
// channels.
modgen::Module streamed() {
  modgen::Module m;
  m.title = "streamed";
  for (int s = 0; s < 4; ++s) {
    m.samples[s].data = modgen::saw(6144, 48 + 16 * s);
    m.samples[s].loopLength = 6144;
  }
  m.patterns.resize(1);
  for (int r = 0; r < modgen::kRows; r += 16)
    for (int c = 0; c < modgen::kChannels; ++c)
      m.patterns[0].rows[r][c] = {static_cast<uint16_t>(160 + 40 * c), static_cast<uint8_t>(c + 1), 0, 0};
  speed3(m.patterns[0]);
  m.orders.assign(kOrders, 0);
  return m;
}

// One short looping sample in the heap and two patterns taking turns: the
// card is read only for the next pattern, every 3.84 s.
modgen::Module heapOnly() {
  modgen::Module m;
  m.title = "heap only";
  m.samples[0].data = modgen::square(64, 32);
  m.samples[0].loopLength = 64;
  m.patterns.resize(2);
  for (int p = 0; p < 2; ++p) {
    for (int r = 0; r < modgen::kRows; r += 8) m.patterns[p].rows[r][0] = {static_cast<uint16_t>(214 + 40 * p), 1, 0, 0};
    speed3(m.patterns[p]);
  }
  for (int i = 0; i < kOrders; ++i) m.orders.push_back(static_cast<uint8_t>(i % 2));
  return m;
}

// One 6,144-byte looping note on channel 0, which the DAC hears, started
// once: the patterns after the first are empty.
modgen::Module oneStreamedNote() {
  modgen::Module m;
  m.title = "one note";
  m.samples[0].data = modgen::saw(6144, 64);
  m.samples[0].loopLength = 6144;
  m.patterns.resize(2);
  m.patterns[0].rows[0][0] = {214, 1, 0, 0};
  speed3(m.patterns[0]);
  m.orders.assign(kOrders, 1);
  m.orders[0] = 0;
  return m;
}

void writeModule(const ScratchDir& d, const std::string& name, const modgen::Module& m) {
  const std::vector<uint8_t> bytes = modgen::write(m);
  systest::writeFile(d.file(name), std::string(bytes.begin(), bytes.end()));
}

// A card of `name` (made from `m`) and TAIL.MOD after it.
std::string makeCard(const ScratchDir& d, const std::string& name, const modgen::Module& m) {
  writeModule(d, name, m);
  writeModule(d, "TAIL.MOD", modgen::suite().front().second);
  const std::string card = d.file("card.img");
  systest::makeCard(card, 32, "-F 16", {d.file(name), d.file("TAIL.MOD")});
  return card;
}

systest::SimResult play(const ScratchDir& d, const std::string& card, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {systest::playerElf(), "--card", card, "--stats", d.file("stats.json")};
  args.insert(args.end(), extra.begin(), extra.end());
  return systest::runSim(args, d);
}

// When the first READ_SINGLE_BLOCK the card left unanswered went out, among
// the last commands the statistics keep (a card taken out records none);
// `otherwise` if none of them was.
double firstUnansweredRead(const systest::Json& stats, double otherwise) {
  for (const systest::Json& c : stats["card"]["last"].items())
    if (c["command"].text() == "CMD17" && c["r1"].number() == 255) return c["at"].number();
  return otherwise;
}

// A refill that fails silences its channel; the song goes on until the next
// key, and the next file starts with the heap whole.
TEST(StreamFaults, AFailedRefillSilencesItsChannelAndTheSongGoesOn) {
  ScratchDir d("stream-faults");
  const std::string card = makeCard(d, "STREAM.MOD", streamed());
  // Sample 3's data, read only by its refills (the loader reads headers and patterns).
  const std::string sector = std::to_string(reliability::sectorOf(card, "STREAM.MOD", 2108 + 2 * 6144 + 3000));
  for (const std::string& fault : {"notoken:cmd=17,times=2,sector=" + sector, "wrongtoken:cmd=17,sector=" + sector}) {
    auto r = play(d, card, {"--fault", fault, "--keys", "5:n", "--seconds", "12", "--until", "Playing file TAIL.MOD"});
    EXPECT_EQ(r.status, 0) << fault << r.errors << r.console;
    EXPECT_NE(r.console.find("Streaming 4 samples from the card."), std::string::npos) << fault;
    EXPECT_EQ(count(r.console, "Card lost"), 0u) << fault;
    const std::string s = systest::readFile(d.file("stats.json"));
    EXPECT_EQ(s.find("\"fault\": true"), std::string::npos) << fault;
    EXPECT_TRUE(reliability::heapWholeAtEveryStart(s)) << fault;
    EXPECT_GT(reliability::numbers(s, "time", "seconds").at(0), 5) << fault << ": the module went on until the key";
  }
}

// A card that stops answering ends the module within a few milliseconds of
// the first read that got no R1 (and no R1 to its second try), says so once,
// and the card, back in the slot or answering again, is mounted and played
// from its first file. Out for good, it is looked for and nothing more is
// printed. The refills come every few milliseconds, so for a card taken out
// the time is counted from the ejection.
TEST(StreamFaults, ALostCardEndsTheModuleAtOnce) {
  ScratchDir d("lost-card");
  const struct {
    std::string what;
    modgen::Module module;
    std::string fault;
    double from, backAt;  // when the fault starts and when the card answers again (0: never)
  } cases[] = {
      {"refills, card out for good", streamed(), "eject:from=2", 2, 0},
      {"refills, card out and back", streamed(), "eject:from=2,until=2.3", 2, 2.3},
      {"refills, a second without answers", streamed(), "noresponse:cmd=17,from=1.5,until=2.5", 1.5, 2.5},
      {"pattern reads, no answers for good", heapOnly(), "noresponse:cmd=17,from=2", 2, 0},
  };
  for (const auto& c : cases) {
    const std::string card = makeCard(d, "SONG.MOD", c.module);
    auto lost = play(d, card, {"--fault", c.fault, "--seconds", "6", "--until", "Card lost"});
    ASSERT_EQ(lost.status, 0) << c.what << lost.errors << lost.console;
    const systest::Json stats = systest::readJson(d.file("stats.json"));
    const double ended = stats["time"]["seconds"].number(), first = firstUnansweredRead(stats, c.from);
    ASSERT_GE(first, c.from) << c.what;
    EXPECT_LT(ended - first, 0.05) << c.what << ": from the first unanswered read to the line";
    EXPECT_NE(lost.console.find("Closing...\r\n\r\r\nCard lost"), std::string::npos)
        << c.what << lost.console;
    EXPECT_EQ(count(lost.console, "Playing file"), 1u) << c.what;

    auto r = play(d, card, {"--fault", c.fault, "--seconds", c.backAt ? std::to_string(c.backAt + 2.5) : "6"});
    ASSERT_EQ(r.status, 0) << c.what << r.errors << r.console;
    EXPECT_EQ(count(r.console, "Card lost"), 1u) << c.what << r.console;
    const std::string s = systest::readFile(d.file("stats.json"));
    EXPECT_TRUE(reliability::heapWholeAtEveryStart(s)) << c.what;
    const auto starts = reliability::numbers(s, "heap", "at");
    if (c.backAt == 0) {
      const std::string tail = "Card lost, looking for a card...\r\n";
      EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail) << c.what << r.console;
      EXPECT_EQ(starts.size(), 1u) << c.what;
      continue;
    }
    EXPECT_EQ(count(r.console, "OK!\r\nDirectory:\r\n"), 2u) << c.what << r.console;
    ASSERT_EQ(starts.size(), 2u) << c.what << r.console;  // SONG.MOD, and SONG.MOD again
    EXPECT_GT(starts[1], c.backAt) << c.what;
    EXPECT_LT(starts[1], c.backAt + 2.2) << c.what << ": a card that answers is tried about once a second";
  }
}

// A streamed note whose refill fails falls silent and stays silent: its
// channel is stopped, not fed the bytes that did not come.
TEST(StreamFaults, AStreamedNoteWhoseRefillFailsStaysSilent) {
  ScratchDir d("silent-note");
  const std::string card = makeCard(d, "NOTE.MOD", oneStreamedNote());
  auto r = play(d, card, {"--fault", "notoken:cmd=17,from=1.5,times=1", "--seconds", "4", "--wav", d.file("out.wav")});
  ASSERT_EQ(r.status, 0) << r.errors << r.console;
  ASSERT_NE(r.console.find("Streaming 1 samples from the card."), std::string::npos) << r.console;
  const std::vector<int16_t> wav = systest::readWav(d.file("out.wav"));
  ASSERT_GT(wav.size(), 44100u * 3);
  auto silent = [&](size_t i) { return wav[i] == kFill || wav[i] == 0; };
  const size_t fault = 44100 * 3 / 2;
  size_t sounding = 0;
  for (size_t i = 22050; i < fault; ++i) sounding += silent(i) ? 0 : 1;
  EXPECT_GT(sounding, (fault - 22050) / 2) << "the note plays before the fault";
  // A sounding wave passes the fill value now and then; silence stays on it.
  size_t quiet = fault, run = 0;
  for (; quiet < wav.size() && run < kSilentRun; ++quiet) run = silent(quiet) ? run + 1 : 0;
  quiet -= run;
  ASSERT_LT(quiet, 44100u * 2) << "the failed refill silences the note";
  size_t after = 0;
  for (size_t i = quiet; i < wav.size(); ++i) after += silent(i) ? 0 : 1;
  EXPECT_EQ(after, 0u) << "sound again after the note fell silent at frame " << quiet;
}

}  // namespace
