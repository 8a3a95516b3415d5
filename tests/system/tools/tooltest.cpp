#include "tests/system/tools/tooltest.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tooltest {

std::string elf() {
  const char* e = std::getenv("PLAYER_ELF");
  return e && *e ? e : systest::playerElf();
}

std::string q(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int sh(const std::string& command, std::string* log) {
  if (log) log->clear();
  return systest::sh(command, log);
}

int mkcard(const std::string& args, std::string& log) {
  log.clear();
  return systest::sh(q(TOOL_MKCARD) + " " + args, &log);
}

int modcheck(const std::string& args, std::string& log) {
  log.clear();
  return systest::sh(q(TOOL_MODCHECK) + " " + args, &log);
}

void writeModule(const std::string& path, const modgen::Module& m) {
  const std::vector<uint8_t> b = modgen::write(m);
  systest::writeFile(path, std::string(b.begin(), b.end()));
}

modgen::Module smallModule(uint32_t sampleBytes) {
  modgen::Module m;
  m.title = "tooltest";
  m.orders = {0};
  m.patterns.resize(1);
  m.samples[0].data = modgen::square(sampleBytes, 32);
  m.samples[0].loopLength = sampleBytes;
  for (int r = 0; r < 8; r += 2) m.patterns[0].rows[r][0] = {static_cast<uint16_t>(modgen::notePeriod("C-2")), 1, 0, 0};
  m.patterns[0].rows[8][0] = {0, 0, 0xD, 0};
  return m;
}

std::string partitionOf(const std::string& image, const systest::ScratchDir& dir) {
  const std::string part = dir.file("partition.img");
  std::string log;
  EXPECT_EQ(systest::sh("dd if=" + q(image) + " of=" + q(part) + " bs=512 skip=2048 conv=sparse status=none", &log), 0)
      << log;
  return part;
}

std::vector<int16_t> wavSamples(const std::string& path) {
  const std::string bytes = systest::readFile(path);
  std::vector<int16_t> s;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    s.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  return s;
}

}  // namespace tooltest
