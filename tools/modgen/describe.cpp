// modgen's text form: one statement a line, every field checked, and a
// mistake told as its line, the field, what was found and what is allowed.
#include <cstdlib>
#include <sstream>

#include "tools/modgen/modgen.h"

namespace modgen {
namespace {

constexpr long kMaxSampleBytes = 131070;  // the header's length: 65,535 words
constexpr long kMaxVolume = 64;
constexpr long kMaxPatterns = 256;
constexpr long kMaxOrders = 128;
constexpr size_t kTitleChars = 20;
constexpr size_t kTypeChars = 4;
constexpr const char* kNoteRange = "a note C-1 to B-3 (octaves 1-3, sharps as C#2), a period 1-4095, or ---";

struct Form {
  const char* name;
  const char* usage;
};

// The usage lines for messages. usageOf() finds them by the statement's name, so a new statement
// in apply() needs a row here, or its messages end without a usage.
const Form kForms[] = {
    {"title", "title TEXT"},
    {"type", "type XXXX"},
    {"songlength", "songlength N"},
    {"orders", "orders P P ..."},
    {"patterns", "patterns N"},
    {"sample", "sample N square|saw|sine|silence LENGTH CYCLE [volume V] [finetune F] [loop START LENGTH]"},
    {"cell", "cell PATTERN ROW CHANNEL NOTE|PERIOD|--- SAMPLE EFFECT PARAM"},
};

const char* usageOf(const std::string& name) {
  for (const Form& f : kForms)
    if (name == f.name) return f.usage;
  return "";
}

std::string range(long lo, long hi) { return std::to_string(lo) + "-" + std::to_string(hi); }

// A whole number in `base`, all of `text`, no sign; -1 when it is not one.
long wholeNumber(const std::string& text, int base) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, base);
  // strtol() accepts signs and stops quietly at the first character that does not fit, so those
  // cases are refused here: 12x leaves end at the x. Nine characters at most keep a decimal number
  // within a 32-bit long.
  return !text.empty() && *end == '\0' && text[0] != '-' && text[0] != '+' && text.size() <= 9 ? v : -1;
}

// One statement's words, taken field by field; the first mistake is kept.
class Statement {
 public:
  // Splitting at whitespace also drops a trailing carriage return and lets several spaces stand
  // between fields.
  Statement(const std::string& line, int number) : number_(number) {
    std::istringstream in(line);
    for (std::string w; in >> w;) words_.push_back(w);
  }
  bool empty() const { return words_.empty(); }
  const std::string& name() const { return words_[0]; }
  const std::string& error() const { return error_; }

  // The next word, or a mistake when there is none.
  bool word(const char* field, std::string& w, const std::string& allowed) {
    if (next_ >= words_.size()) return missing(field, allowed);
    w = words_[next_++];
    return true;
  }
  bool hasMore() const { return next_ < words_.size(); }
  // The rest of the line as one text.
  std::string rest() {
    std::string t;
    for (; next_ < words_.size(); ++next_) t += (t.empty() ? "" : " ") + words_[next_];
    return t;
  }
  // The next word as a whole number from lo to hi.
  bool number(const char* field, long lo, long hi, long& v, int base = 10, const std::string& allowed = "") {
    const std::string wants = allowed.empty() ? range(lo, hi) : allowed;
    std::string w;
    if (!word(field, w, wants)) return false;
    v = wholeNumber(w, base);
    // The -1 that wholeNumber() gives for bad text is below every lo in use, so one test covers
    // both the form and the range.
    if (v < lo || v > hi) return wrong(field, w, wants);
    return true;
  }
  bool wrong(const char* field, const std::string& found, const std::string& allowed) {
    return fail(std::string(field) + " is '" + found + "'; allowed: " + allowed);
  }
  bool missing(const char* field, const std::string& allowed) {
    return fail(std::string(field) + " is missing (allowed: " + allowed + "); the statement is: " + usageOf(name()));
  }
  // No words left over.
  bool done() {
    if (!hasMore()) return true;
    return fail("'" + words_[next_] + "' after the last field; the statement is: " + usageOf(name()));
  }
  bool fail(const std::string& why) {
    // Only the first mistake is kept, as later ones may just follow from it. The result is always
    // false, so a caller can return it directly as its own failure.
    if (error_.empty()) error_ = "line " + std::to_string(number_) + ": " + name() + ": " + why;
    return false;
  }

 private:
  std::vector<std::string> words_;
  // Word 0 is the statement's name, so the fields start at 1.
  size_t next_ = 1;
  int number_;
  std::string error_;
};

// Reads the fixed fields, builds the data, then takes the options in any order; a repeated option
// replaces its earlier value. A mistake can leave the sample half set, but that does not get out,
// as parse() then drops the whole module.
bool sample(Statement& st, Module& m) {
  long n = 0, length = 0, cycle = 0;
  std::string wave;
  if (!st.number("sample number", 1, 31, n) ||
      !st.word("wave", wave, "square, saw, sine or silence"))
    return false;
  if (wave != "square" && wave != "saw" && wave != "sine" && wave != "silence")
    return st.wrong("wave", wave, "square, saw, sine or silence");
  // The cycle has to be given for silence as well, where it is not used. Its lower limit of 1
  // means no wave function gets a cycle of 0 from here.
  if (!st.number("length", 0, kMaxSampleBytes, length) || !st.number("cycle", 1, kMaxSampleBytes, cycle)) return false;
  Sample& s = m.samples[static_cast<size_t>(n - 1)];
  const auto len = static_cast<uint32_t>(length), cyc = static_cast<uint32_t>(cycle);
  if (wave == "square") s.data = square(len, cyc);
  else if (wave == "saw") s.data = saw(len, cyc);
  else if (wave == "sine") s.data = sine(len, cyc);
  else s.data.assign(len, 0);
  while (st.hasMore()) {
    std::string key;
    long v = 0, start = 0, loop = 0;
    st.word("option", key, "");
    if (key == "volume") {
      if (!st.number("volume", 0, kMaxVolume, v)) return false;
      s.volume = static_cast<uint8_t>(v);
    } else if (key == "finetune") {
      if (!st.number("finetune", 0, 15, v)) return false;
      s.finetune = static_cast<uint8_t>(v);
    } else if (key == "loop") {
      // The second limit depends on the first, so the loop cannot run past the data: with length
      // 64 and start 32, the loop length may be 0 to 32.
      if (!st.number("loop start", 0, length, start) || !st.number("loop length", 0, length - start, loop))
        return false;
      if (start % 2 || loop % 2)
        return st.wrong("loop", std::to_string(start) + " " + std::to_string(loop),
                        "even numbers of bytes (the header counts words)");
      s.loopStart = static_cast<uint32_t>(start);
      s.loopLength = static_cast<uint32_t>(loop);
    } else {
      return st.wrong("option", key, "volume V, finetune F or loop START LENGTH");
    }
  }
  return true;
}

// Checks every field before it writes, so a wrong line changes no cell. A later statement for the
// same place replaces the whole cell, not single fields.
bool cell(Statement& st, Module& m) {
  if (m.patterns.empty()) return st.fail("no patterns to put it in; give 'patterns N' on a line before");
  const long last = static_cast<long>(m.patterns.size()) - 1;
  long p = 0, row = 0, ch = 0, smp = 0, e = 0, x = 0;
  std::string note;
  if (!st.number("pattern", 0, last, p, 10, range(0, last) + " (patterns " + std::to_string(last + 1) + ")") ||
      !st.number("row", 0, kRows - 1, row) || !st.number("channel", 0, kChannels - 1, ch) ||
      !st.word("note", note, kNoteRange))
    return false;
  // A note name is tried first, then a number: 428 is no note name, so notePeriod() gives 0 and
  // the number is taken. A written 0 is refused below, since only --- stands for no note.
  const long period = note == "---" ? 0 : notePeriod(note) ? notePeriod(note) : wholeNumber(note, 10);
  if (period < 0 || period > 4095 || (period == 0 && note != "---")) return st.wrong("note", note, kNoteRange);
  // A cell has eight bits for the sample number, so numbers above the 31 samples can be written
  // too.
  if (!st.number("sample", 0, 255, smp, 10, "0-255 (0: none)") ||
      !st.number("effect", 0, 15, e, 16, "one hex digit 0-F") ||
      !st.number("parameter", 0, 255, x, 16, "two hex digits 00-FF") || !st.done())
    return false;
  Cell& c = m.patterns[static_cast<size_t>(p)].rows[static_cast<size_t>(row)][static_cast<size_t>(ch)];
  c = Cell{static_cast<uint16_t>(period), static_cast<uint8_t>(smp), static_cast<uint8_t>(e), static_cast<uint8_t>(x)};
  return true;
}

// One statement into `m`; false with the mistake in `st`.
bool apply(Statement& st, Module& m) {
  const std::string& word = st.name();
  long v = 0;
  if (word == "title") {
    const std::string t = st.rest();
    if (t.size() > kTitleChars) return st.wrong("title", t, "up to 20 characters");
    m.title = t;
    return true;
  }
  if (word == "type") {
    std::string t;
    if (!st.word("type", t, "4 characters, such as M.K.")) return false;
    if (t.size() != kTypeChars) return st.wrong("type", t, "4 characters, such as M.K.");
    m.type = t;
    return st.done();
  }
  if (word == "songlength") {
    if (!st.number("song length", 0, kMaxOrders, v) || !st.done()) return false;
    m.songLength = static_cast<int>(v);
    return true;
  }
  if (word == "orders") {
    if (!st.hasMore()) return st.missing("pattern number", "0-255");
    while (st.hasMore()) {
      // Tested before the next number is read, so 128 orders pass and a 129th is refused. Orders
      // are appended, so a second line of them continues the first.
      if (m.orders.size() == kMaxOrders) return st.fail("more than 128 orders");
      if (!st.number("order", 0, 255, v, 10, "a pattern number 0-255")) return false;
      m.orders.push_back(static_cast<uint8_t>(v));
    }
    return true;
  }
  if (word == "patterns") {
    if (!st.number("pattern count", 0, kMaxPatterns, v) || !st.done()) return false;
    // A smaller count on a later line drops the patterns above it together with their cells; a
    // larger one keeps those already filled.
    m.patterns.resize(static_cast<size_t>(v));
    return true;
  }
  if (word == "sample") return sample(st, m);
  if (word == "cell") return cell(st, m);
  return st.fail("not a statement; allowed: title, type, songlength, orders, patterns, sample, cell");
}

}  // namespace

Module parse(const std::string& text, std::string& error) {
  Module m;
  // Without a title statement the title is empty, whatever a new Module starts with.
  m.title.clear();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank lines count too, so the number in a message is the one an editor shows.
    ++number;
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    Statement st(line, number);
    if (st.empty()) continue;
    if (!apply(st, m)) {
      error = st.error();
      // The half-built module is dropped, and a non-empty error tells the caller of the failure.
      return Module{};
    }
  }
  // Clears what the caller's string held before, as an empty error is the sign of success.
  error.clear();
  return m;
}

}  // namespace modgen
