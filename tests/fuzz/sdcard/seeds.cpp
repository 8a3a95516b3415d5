// Writes the sd_fuzz seed inputs into a folder: cards of each generation
// that bring up and serve every sector, and a few that fail at each step.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fuzz/sdcard/answers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sdfuzz::header;

void put(Bytes& b, std::initializer_list<uint8_t> bytes, uint8_t tail = sdfuzz::TAIL_SILENT) {
  b.push_back(header(static_cast<uint8_t>(bytes.size()), tail));
  b.insert(b.end(), bytes);
}

// GO_IDLE, SEND_IF_COND (echo or illegal), one busy and one ready ACMD41,
// READ_OCR, the CSD and SET_BLOCKLEN; `ocr0` 0xC0 reports a block-addressed card.
Bytes bringUp(bool v2, uint8_t ocr0, Bytes csd) {
  Bytes b = {1};
  put(b, {0x01});
  if (v2) put(b, {0x01, 0x00, 0x00, 0x01, 0xAA});
  else put(b, {0x05});
  put(b, {0x01}), put(b, {0x01});  // APP_CMD, SD_SEND_OP_COND busy
  put(b, {0x01}), put(b, {0x00});  // APP_CMD, SD_SEND_OP_COND ready
  if (v2) put(b, {0x00, ocr0, 0xFF, 0x80, 0x00});
  b.push_back(header(static_cast<uint8_t>(2 + csd.size()), sdfuzz::TAIL_SILENT));
  b.push_back(0x00);  // R1, then the token and the register
  b.push_back(0xFE);
  b.insert(b.end(), csd.begin(), csd.end());
  put(b, {0x00});  // SET_BLOCKLEN
  return b;
}

// Every following read answers R1 0 and a whole block.
void blocks(Bytes& b, int n) {
  for (int i = 0; i < n; ++i) put(b, {0x00}, sdfuzz::TAIL_BLOCK);
}

void write(const std::string& dir, const char* name, const Bytes& b) {
  std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sd_fuzz_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // CSD version 2 (C_SIZE 0x3B37: 8 GB) and version 1 (C_SIZE 0xF03, C_SIZE_MULT 7).
  const Bytes csd2 = {0x40, 0x0E, 0x00, 0x32, 0x5B, 0x59, 0x00, 0x00,
                      0x3B, 0x37, 0x7F, 0x80, 0x0A, 0x40, 0x00, 0x01};
  const Bytes csd1 = {0x00, 0x26, 0x00, 0x32, 0x5F, 0x59, 0x83, 0xC0,
                      0xF5, 0x1F, 0xFF, 0x80, 0x16, 0x80, 0x00, 0x0F};
  Bytes sdhc = bringUp(true, 0xC0, csd2);
  blocks(sdhc, 24);
  write(dir, "v2-sdhc", sdhc);
  Bytes sdsc = bringUp(true, 0x80, csd1);
  blocks(sdsc, 24);
  write(dir, "v2-sdsc", sdsc);
  Bytes v1 = bringUp(false, 0, csd1);
  blocks(v1, 24);
  write(dir, "v1", v1);
  Bytes badToken = bringUp(true, 0xC0, csd2);
  put(badToken, {0x00, 0xFC});
  put(badToken, {0x00}, sdfuzz::TAIL_LOW);
  put(badToken, {0x05});
  write(dir, "wrong-token", badToken);
  write(dir, "no-card", {1});
  write(dir, "stuck-low", {1, header(0, sdfuzz::TAIL_LOW)});
  Bytes reads = {0};
  blocks(reads, 20);
  write(dir, "reads", reads);
  Bytes hostile = {0};
  put(hostile, {0x00, 0xFC});                      // a wrong token
  put(hostile, {0x04});                            // an R1 error
  put(hostile, {0xFF, 0xFF, 0x00}, sdfuzz::TAIL_LOW);  // R1 late, then no token
  put(hostile, {0x00}, sdfuzz::TAIL_BLOCK);
  put(hostile, {0x00, 0xFF, 0xFE, 0x11}, sdfuzz::TAIL_RAW);
  hostile.resize(hostile.size() + 100, 0x5A);
  write(dir, "reads-hostile", hostile);
  Bytes echo = {1};
  put(echo, {0x01});
  put(echo, {0x01, 0x00, 0x00, 0x02, 0x55});
  write(dir, "bad-echo", echo);
  return 0;
}
