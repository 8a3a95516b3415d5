// A newcomer's mistakes, each as a row: the command, the status it must end
// with, the words it must say, and for mkcard's -o whether what was there is
// still there. Every row runs in a fresh copy of a few small files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/modgen/modgen.h"

namespace {

namespace fs = std::filesystem;

struct Mistake {
  const char* name;
  const char* command;  // sh in the row's folder: $MKCARD $MODCHECK $MODRENDER $MODGEN $SRC
  int status;
  const char* says;     // in its standard output and error together
  const char* after;    // a shell test that holds afterwards, or null
  bool sim;             // needs lpc-sim
};

// A card whose second entry, BAD.MOD, is renamed in place to $1.
#define CARD_WITH(entry) "$MKCARD -o s.img GOOD.MOD BAD.MOD >/dev/null && " \
  "printf '" entry "' | dd of=s.img bs=1 conv=notrunc status=none " \
  "seek=$(grep -oba 'BAD     MOD' s.img | cut -d: -f1) && $MKCARD --check s.img"

const Mistake kMistakes[] = {
    // Nothing lost: -o is built beside and renamed over only when complete.
    {"mkcard_too_big_keeps_the_old_card", "$MKCARD -o keep.img --size 10M big.raw", 1,
     "the files take 13M on the card, but its volume holds 9M", "[ \"$(cat keep.img)\" = 'my old card' ]", false},
    {"mkcard_missing_input_keeps_the_old_card", "$MKCARD -o keep.img nothere.wav", 1,
     "mkcard: nothere.wav: No such file or directory", "[ \"$(cat keep.img)\" = 'my old card' ]", false},
    {"mkcard_output_is_an_input", "$MKCARD -o in.wav in.wav", 1,
     "mkcard: in.wav: is one of the inputs (in.wav)", "cmp -s in.wav in.copy", false},
    {"mkcard_output_in_an_input_folder", "cp in.wav music/ && $MKCARD -o music/in.wav music", 1,
     "is one of the inputs (music/in.wav)", "cmp -s music/in.wav in.copy", false},
    {"mkcard_output_is_a_folder", "$MKCARD -o music in.wav", 1, "mkcard: music: is a directory", "[ -d music ]", false},
    {"mkcard_output_is_a_device", "$MKCARD -o /dev/null in.wav", 1,
     "mkcard: /dev/null: not a regular file; mkcard writes an image file, never a device. To write a card, "
     "build an image, then copy it with dd", "[ -c /dev/null ]", false},
    {"mkcard_output_folder_missing", "$MKCARD -o nodir/card.img in.wav", 1,
     "mkcard: nodir/card.img: No such file or directory", nullptr, false},
    {"mkcard_replaces_a_card_only_when_done", "$MKCARD -o keep.img in.wav", 0, "keep.img: 32 MiB, FAT16",
     "[ \"$(ls -a | grep -c mkcard-)\" = 0 ] && [ \"$(head -c 11 keep.img)\" != 'my old card' ]", false},
    {"mkcard_follows_a_link", "ln -s keep.img link.img && $MKCARD -o link.img in.wav", 0, "link.img: 32 MiB",
     "[ -L link.img ] && [ \"$(head -c 11 keep.img)\" != 'my old card' ]", false},
    // A folder, a missing or unreadable file.
    {"mkcard_check_a_folder", "$MKCARD --check music", 1, "mkcard: music: is a directory", nullptr, false},
    {"mkcard_check_missing", "$MKCARD --check nothere.img", 1, "mkcard: nothere.img: No such file or directory",
     nullptr, false},
    {"modcheck_a_folder", "$MODCHECK music", 1, "modcheck: music: is a directory", nullptr, false},
    {"modcheck_missing", "$MODCHECK nothere.mod", 1, "modcheck: nothere.mod: No such file or directory", nullptr,
     false},
    {"modcheck_endless_device", "$MODCHECK /dev/zero", 4, "larger than any module (over 16 MiB)", nullptr, false},
    {"modrender_a_folder", "$MODRENDER music", 1, "modrender: music: is a directory", nullptr, false},
    {"modrender_missing", "$MODRENDER nothere.mod", 1, "modrender: nothere.mod: No such file or directory",
     nullptr, false},
    {"modrender_endless_device", "$MODRENDER /dev/zero --quiet", 4, "larger than any module (over 16 MiB)",
     nullptr, false},
    {"modrender_output_a_folder", "$MODRENDER song.mod -o music --quiet", 1, "modrender: music: is a directory",
     nullptr, false},
    {"modgen_description_a_folder", "$MODGEN music out.mod", 1, "modgen: music: is a directory", nullptr, false},
    {"modgen_output_a_folder", "$MODGEN song.txt music", 1, "modgen: music: is a directory", nullptr, false},
    {"modgen_missing", "$MODGEN nothere.txt out.mod", 1, "modgen: nothere.txt: No such file or directory", nullptr,
     false},
    {"play_card_a_folder", "$SRC/scripts/play --check-card music", 1, "play: music: is a directory", nullptr, false},
    {"make_play_card_a_folder_before_building", "make -s -C $SRC play CARD=music", 2,
     "play: $PWD/music: is a directory", nullptr, false},
    {"make_play_card_from_where_the_user_stands", "make -s -C $SRC play CARD=nothere.img", 2,
     "play: $PWD/nothere.img: No such file or directory", nullptr, false},
    // make play: keys, the WAV of an earlier run, options passed on.
    {"play_piped_keys_said_unread", "echo n | $SRC/scripts/play keep.img --seconds 0.1", 3,
     "play: keys are read only from a terminal, and standard input is not one: none are read. To press keys at "
     "set times, give them to lpc-sim", nullptr, true},
    {"play_no_old_wav_taken_for_this_run", "mkdir -p out && echo old > out/play.wav && "
     "$SRC/scripts/play keep.img --seconds 0.1 </dev/null", 3, "nothing was played", "[ ! -e out/play.wav ]", true},
    {"play_passes_options_on", "$SRC/scripts/play keep.img --frob </dev/null", 2, "unknown option --frob", nullptr,
     true},
    // mkcard judges a file by its card name, as the player and modcheck do.
    {"mkcard_wav_named_mod", "$MKCARD -o card.img fake.mod", 1,
     "mkcard: fake.mod: not a module the player reads: a WAV file (RIFF/WAVE); on the card as FAKE.MOD",
     "[ ! -e card.img ]", false},
    {"mkcard_text_named_mod", "$MKCARD -o card.img notes.mod", 1, "not a module the player reads: a text file",
     nullptr, false},
    {"mkcard_module_named_model", "$MKCARD -o card.img notes.model", 0, "NOTES.MOD          2172  play", nullptr,
     false},
    {"mkcard_photo_cut_to_raw", "$MKCARD -o card.img photo.rawdata", 1,
     "photo.rawdata: stored as PHOTO.RAW (its extension cut to 3 letters), the player would play its bytes as "
     "sound, noise at full scale", nullptr, false},
    {"mkcard_photo_named_unplayed", "$MKCARD -o card.img song.mod photo.rawdata=PHOTO.DAT", 0, "PHOTO.DAT          8196  skip", nullptr, false},
    {"mkcard_wav_named_raw", "cp in.wav in.raw && $MKCARD -o card.img in.raw", 1,
     "mkcard: in.raw: a WAV file (RIFF/WAVE), not sound without a header", nullptr, false},
    {"mkcard_name_with_equals", "$MKCARD -o card.img ./a=b.mod", 0, "AB.MOD", nullptr, false},
    {"mkcard_name_with_equals_after_dashes", "$MKCARD -o card.img -- a=b.mod", 0, "AB.MOD", nullptr, false},
    {"mkcard_name_with_equals_renamed", "$MKCARD -o card.img a=b.mod=TUNE.MOD", 0, "TUNE.MOD", nullptr, false},
    {"mkcard_equals_split_said", "$MKCARD -o card.img x=y.mod", 1,
     "mkcard: x: No such file or directory (read as FILE=NAME; a file whose name holds '=' goes as ./NAME or "
     "after --)", nullptr, false},
    // PLAYER.CFG: written by --full-mix and --tracker, or the user's own; the
    // check runs the player's reader over it.
    {"mkcard_settings_written", "$MKCARD -o card.img --tracker song.mod --full-mix", 0,
     "PLAYER.CFG           25  settings\n      the player's settings, taken at each mount before the first file: "
     "full mix on, tracker effects on",
     "[ \"$(MTOOLS_SKIP_CHECK=1 mtype -i card.img@@1M ::PLAYER.CFG)\" = \"$(printf 'mix=full\\neffects=tracker')\" ]",
     false},
    {"mkcard_settings_file_and_options", "echo mix=full > player.cfg && $MKCARD -o keep.img --tracker song.mod "
     "player.cfg", 1, "mkcard: player.cfg: stored as PLAYER.CFG, the settings file that --full-mix and --tracker "
     "write; give the options or this file, not both", "[ \"$(cat keep.img)\" = 'my old card' ]", false},
    {"mkcard_settings_line_ignored", "printf 'Effects = Tracker\\r\\nvolume=3\\r\\n' > player.cfg && "
     "$MKCARD -o card.img song.mod player.cfg", 2,
     "warning: PLAYER.CFG: line 2 ignored: volume=3 (the player takes only the lines mix=full and "
     "effects=tracker)", nullptr, false},
    {"mkcard_check_with_settings", "$MKCARD --check keep.img --full-mix", 1, "mkcard: --check takes the card alone",
     nullptr, false},
    // The check and the player open a file by its 8.3 name.
    {"mkcard_check_blank_in_a_name", CARD_WITH("GOOD X  MOD"), 2,
     "GOOD X.MOD         4140  same name\n      its name 'GOOD X  MOD' holds a blank: the player cuts it there "
     "and opens GOOD.MOD", nullptr, false},
    {"mkcard_check_one_name_twice", CARD_WITH("GOOD    MOD"), 2,
     "GOOD.MOD           4140  same name\n      a second entry named GOOD.MOD", nullptr, false},
    // modgen names the line, the field, what it found and what is allowed.
    {"modgen_cell_channel", "printf 'patterns 1\\ncell 0 0 5 C-2 1 0 00\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "modgen: m.txt: line 2: cell: channel is '5'; allowed: 0-3", nullptr, false},
    {"modgen_cell_row", "printf 'patterns 1\\ncell 0 70 0 C-2 1 0 00\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "line 2: cell: row is '70'; allowed: 0-63", nullptr, false},
    {"modgen_cell_pattern", "printf 'patterns 2\\ncell 2 0 0 C-2 1 0 00\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "line 2: cell: pattern is '2'; allowed: 0-1 (patterns 2)", nullptr, false},
    {"modgen_cell_before_patterns", "printf 'cell 0 0 0 C-2 1 0 00\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "line 1: cell: no patterns to put it in; give 'patterns N' on a line before", nullptr, false},
    {"modgen_cell_missing_field", "printf 'patterns 1\\ncell 0 0 0 C-2 1 0\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "line 2: cell: parameter is missing (allowed: two hex digits 00-FF); the statement is: cell PATTERN ROW "
     "CHANNEL", nullptr, false},
    {"modgen_cell_extra_field", "printf 'patterns 1\\ncell 0 0 0 C-2 1 0 00 7\\n' > m.txt && $MODGEN m.txt m.mod",
     1, "line 2: cell: '7' after the last field", nullptr, false},
    {"modgen_cell_note", "printf 'patterns 1\\ncell 0 0 0 C-4 1 0 00\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "line 2: cell: note is 'C-4'; allowed: a note C-1 to B-3 (octaves 1-3, sharps as C#2), a period 1-4095, or ---",
     nullptr, false},
    {"modgen_cell_period", "printf 'patterns 1\\ncell 0 0 0 4096 1 0 00\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "cell: note is '4096'", nullptr, false},
    {"modgen_cell_sample", "printf 'patterns 1\\ncell 0 0 0 C-2 300 0 00\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "cell: sample is '300'; allowed: 0-255 (0: none)", nullptr, false},
    {"modgen_cell_effect", "printf 'patterns 1\\ncell 0 0 0 --- 1 G 00\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "cell: effect is 'G'; allowed: one hex digit 0-F", nullptr, false},
    {"modgen_cell_parameter", "printf 'patterns 1\\ncell 0 0 0 --- 1 0 100\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "cell: parameter is '100'; allowed: two hex digits 00-FF", nullptr, false},
    {"modgen_sample_number", "printf 'sample 40 square 64 32\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "line 1: sample: sample number is '40'; allowed: 1-31", nullptr, false},
    {"modgen_sample_wave", "printf 'sample 1 noise 64 32\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "sample: wave is 'noise'; allowed: square, saw, sine or silence", nullptr, false},
    {"modgen_sample_length", "printf 'sample 1 sine 200000 32\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "sample: length is '200000'; allowed: 0-131070", nullptr, false},
    {"modgen_sample_volume", "printf 'sample 1 sine 64 32 volume 65\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "sample: volume is '65'; allowed: 0-64", nullptr, false},
    {"modgen_sample_loop", "printf 'sample 1 sine 64 32 loop 0 80\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "sample: loop length is '80'; allowed: 0-64", nullptr, false},
    {"modgen_sample_option", "printf 'sample 1 sine 64 32 pan 3\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "sample: option is 'pan'; allowed: volume V, finetune F or loop START LENGTH", nullptr, false},
    {"modgen_songlength", "printf 'songlength 200\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "songlength: song length is '200'; allowed: 0-128", nullptr, false},
    {"modgen_orders", "printf 'orders 0 x\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "orders: order is 'x'; allowed: a pattern number 0-255", nullptr, false},
    {"modgen_type", "printf 'type M.K\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "type: type is 'M.K'; allowed: 4 characters, such as M.K.", nullptr, false},
    {"modgen_title", "printf 'title a title of more than twenty\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "title: title is 'a title of more than twenty'; allowed: up to 20 characters", nullptr, false},
    {"modgen_statement", "printf 'tempo 5\\n' > m.txt && $MODGEN m.txt m.mod", 1,
     "line 1: tempo: not a statement; allowed: title, type, songlength, orders, patterns, sample, cell", nullptr,
     false},
    {"modgen_unknown_option", "$MODGEN --frob", 1, "modgen: unknown option --frob (modgen --help for usage)",
     nullptr, false},
    {"modgen_period_cell", "printf 'patterns 1\\norders 0\\ncell 0 0 0 214 1 C 40\\n' > m.txt && $MODGEN m.txt m.mod", 0,
     "", "[ -s m.mod ]", false},
    {"modgen_good_description", "$MODGEN song.txt m.mod && $MODCHECK m.mod", 0, "plays on the player", nullptr, false},
};

void PrintTo(const Mistake& m, std::ostream* os) { *os << m.command; }

std::string q(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `command` in `dir` under sh; its output in `log`, its status returned.
int sh(const std::string& dir, const std::string& command, std::string& log) {
  const std::string line = "cd " + q(dir) + " && export PWD=" + q(dir) + " && { " + command + "; } 2>&1";
  log.clear();
  std::FILE* p = ::popen(line.c_str(), "r");
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) log.append(buf, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void writeModule(const fs::path& path, uint32_t sampleBytes) {
  modgen::Module m;
  m.title = "mistakes";
  m.orders = {0};
  m.patterns.resize(1);
  m.samples[0].data = modgen::square(sampleBytes, 32);
  m.samples[0].loopLength = sampleBytes;
  m.patterns[0].rows[0][0] = {static_cast<uint16_t>(modgen::notePeriod("C-2")), 1, 0, 0};
  m.patterns[0].rows[8][0] = {0, 0, 0xD, 0};
  const std::vector<uint8_t> b = modgen::write(m);
  write(path, std::string(b.begin(), b.end()));
}

class Mistakes : public ::testing::TestWithParam<Mistake> {
 protected:
  // The files every row starts from.
  static void SetUpTestSuite() {
    files_ = fs::temp_directory_path() / ("player-mistakes-" + std::to_string(::getpid()));
    fs::create_directories(files_ / "music");
    writeModule(files_ / "song.mod", 64);
    writeModule(files_ / "GOOD.MOD", 64);
    writeModule(files_ / "BAD.MOD", 2032);
    fs::copy_file(files_ / "song.mod", files_ / "notes.model");
    fs::copy_file(files_ / "song.mod", files_ / "a=b.mod");
    write(files_ / "song.txt", "patterns 1\norders 0\nsample 1 square 64 32 loop 0 64\ncell 0 0 0 C-2 1 0 00\n"
                               "cell 0 8 0 --- 0 D 00\n");
    write(files_ / "notes.mod", "shopping: milk, eggs\n");
    write(files_ / "keep.img", "my old card");
    // A photo's bytes: no sound, whatever the player makes of them.
    std::string photo = "\xFF\xD8\xFF\xE0";
    for (int i = 0; i < 8192; ++i) photo += static_cast<char>((i * 7919) >> 3);
    write(files_ / "photo.rawdata", photo);
    std::string log;
    ASSERT_EQ(sh(files_.string(), "sox -n -r 44100 -b 16 -c 1 in.wav synth 0.2 sine 440 && cp in.wav in.copy && "
                                  "cp in.wav fake.mod && truncate -s 13M big.raw", log), 0) << log;
  }
  static void TearDownTestSuite() { fs::remove_all(files_); }
  static fs::path files_;
};

fs::path Mistakes::files_;

TEST_P(Mistakes, AnswersWithItsStatusAndWords) {
  const Mistake& m = GetParam();
  const fs::path dir = files_.string() + "-" + m.name;
  std::string log;
  ASSERT_EQ(sh(files_.parent_path().string(), "rm -rf " + q(dir.string()) + " && cp -a --sparse=always " +
                                                  q(files_.string()) + " " + q(dir.string()), log), 0) << log;
  const std::string env = "MKCARD=" + q(TOOL_MKCARD) + " MODCHECK=" + q(TOOL_MODCHECK) + " MODRENDER=" +
                          q(TOOL_MODRENDER) + " MODGEN=" + q(TOOL_MODGEN) + " SRC=" + q(SOURCE_DIR) +
                          " PLAYER_HOST_BUILD=" + q(fs::path(TOOL_LPC_SIM).parent_path().parent_path().parent_path().string()) +
                          " PLAYER_ELF=keep.img PLAYER_OUT=out; export MKCARD MODCHECK MODRENDER MODGEN SRC "
                          "PLAYER_HOST_BUILD PLAYER_ELF PLAYER_OUT; ";
  const int status = sh(dir.string(), env + m.command, log);
  std::string says = m.says;
  for (size_t at; (at = says.find("$PWD")) != std::string::npos;) says.replace(at, 4, dir.string());
  EXPECT_EQ(status, m.status) << m.command << "\n" << log;
  EXPECT_NE(log.find(says), std::string::npos) << m.command << "\nwants: " << says << "\n" << log;
  std::string afterLog;
  if (m.after) {
    EXPECT_EQ(sh(dir.string(), m.after, afterLog), 0) << "afterwards not so: " << m.after << "\n" << log;
  }
  fs::remove_all(dir);
}

// The rows this build can run: the check build has no simulator.
std::vector<Mistake> rowsHere() {
  std::vector<Mistake> rows;
  for (const Mistake& m : kMistakes)
    if (!m.sim || sizeof(TOOL_LPC_SIM) > 1) rows.push_back(m);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, Mistakes, ::testing::ValuesIn(rowsHere()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
