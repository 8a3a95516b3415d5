// The SD card in SPI mode: initialisation as the SD specification describes,
// SDSC and SDHC addressing, CSD decode, and each fault kind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/board/sdcard.h"

using namespace sim;

namespace {

uint8_t crc7(const uint8_t* d, int n) {
  unsigned crc = 0;
  for (int i = 0; i < n; ++i)
    for (int b = 7; b >= 0; --b) {
      unsigned in = (d[i] >> b) & 1, top = (crc >> 6) & 1;
      crc = (crc << 1) & 0x7F;
      if (in ^ top) crc ^= 0x09;
    }
  return uint8_t((crc << 1) | 1);
}

// A sparse image with a recognisable byte pattern in a few sectors.
struct Image {
  std::string path;
  Image(uint64_t size, std::vector<uint32_t> sectors) {
    char tmpl[] = "/tmp/sdcard_testXXXXXX";
    int fd = mkstemp(tmpl);
    path = tmpl;
    EXPECT_EQ(ftruncate(fd, off_t(size)), 0);
    for (uint32_t s : sectors) {
      uint8_t buf[512];
      for (int i = 0; i < 512; ++i) buf[i] = uint8_t(s * 7 + i);
      EXPECT_EQ(pwrite(fd, buf, 512, off_t(uint64_t(s) * 512)), 512);
    }
    close(fd);
  }
  ~Image() { unlink(path.c_str()); }
};

struct Host {
  SdCard& card;
  Cycle now = 0;
  uint8_t x(uint8_t b) { now += 40; return card.exchange(b, now); }
  // Sends a command and returns the first non-0xFF byte within 8 polls.
  uint8_t cmd(uint8_t idx, uint32_t arg, int crc = -1) {
    uint8_t f[6] = {uint8_t(0x40 | idx), uint8_t(arg >> 24), uint8_t(arg >> 16), uint8_t(arg >> 8), uint8_t(arg), 0};
    f[5] = crc < 0 ? crc7(f, 5) : uint8_t(crc);
    x(0xFF);
    for (uint8_t b : f) x(b);
    for (int i = 0; i < 8; ++i) {
      uint8_t r = x(0xFF);
      if (r != 0xFF) return r;
    }
    return 0xFF;
  }
  uint8_t acmd(uint8_t idx, uint32_t arg) { cmd(55, 0); return cmd(idx, arg); }
  void powerUp() { card.idleClocks(80, now); }
  // Full initialisation; returns the ACMD41 polls it took.
  int init(bool hcs) {
    powerUp();
    EXPECT_EQ(cmd(0, 0), 0x01);
    EXPECT_EQ(cmd(8, 0x1AA), 0x01);
    for (int i = 0; i < 4; ++i) x(0xFF);
    for (int polls = 1; polls < 1000; ++polls) {
      uint8_t r = acmd(41, hcs ? 0x40000000 : 0);
      if (r == 0x00) return polls;
      EXPECT_EQ(r, 0x01);
      now += 67737;  // about a millisecond between polls
    }
    return -1;
  }
  // Waits for a data token and reads n bytes after it; returns the token.
  uint8_t data(std::vector<uint8_t>& out, size_t n) {
    uint8_t t = 0xFF;
    for (int i = 0; i < 100000 && t == 0xFF; ++i) t = x(0xFF);
    out.clear();
    if (t != 0xFE) return t;
    for (size_t i = 0; i < n + 2; ++i) out.push_back(x(0xFF));
    return t;
  }
};

// Card size from the CSD, decoded field by field as a driver would.
uint64_t csdSize(const std::array<uint8_t, 16>& c) {
  auto bits = [&](unsigned hi, unsigned lo) {
    uint64_t v = 0;
    for (unsigned b = hi + 1; b-- > lo;) v = (v << 1) | ((c[15 - b / 8] >> (b % 8)) & 1);
    return v;
  };
  if (bits(127, 126) == 1) return (bits(69, 48) + 1) * 512 * 1024;
  return (bits(73, 62) + 1) << (bits(49, 47) + 2) << bits(83, 80);
}

SdCard::Options fast(CardType type) {
  SdCard::Options o;
  o.type = type;
  o.busyMicros = 2000;
  o.latencyMicros = 10;
  return o;
}

TEST(SdCard, InitialisationFollowsTheSpecification) {
  Image img(8 << 20, {});
  SdCard card;
  std::string err;
  ASSERT_TRUE(card.open(img.path, fast(CardType::Sdsc), err)) << err;
  Host h{card};
  EXPECT_EQ(h.cmd(0, 0), 0xFF);  // fewer than 74 clocks: still powering up
  h.powerUp();
  EXPECT_EQ(h.cmd(17, 0), 0xFF);  // SD mode: only CMD0 is heard
  EXPECT_EQ(h.cmd(0, 0, 0x00), 0xFF);  // ... with a good CRC
  EXPECT_EQ(h.cmd(0, 0), 0x01);
  EXPECT_EQ(card.state(), CardState::Idle);
  EXPECT_EQ(h.cmd(8, 0x1AA, 0x01), 0x09);  // bad CRC: CRC error, still idle
  EXPECT_EQ(h.cmd(8, 0x1AA), 0x01);
  uint8_t r7[4] = {h.x(0xFF), h.x(0xFF), h.x(0xFF), h.x(0xFF)};
  EXPECT_EQ(r7[2], 0x01);  // 2.7-3.6 V accepted
  EXPECT_EQ(r7[3], 0xAA);  // check pattern
  EXPECT_EQ(h.cmd(17, 0), 0x05);  // illegal in idle
  EXPECT_EQ(h.cmd(58, 0), 0x01);
  uint8_t ocr0 = h.x(0xFF);
  EXPECT_EQ(ocr0 & 0x80, 0);  // still busy
  for (int i = 0; i < 3; ++i) h.x(0xFF);
  int polls = 0;
  for (uint8_t r = 0x01; r == 0x01 && polls < 100; ++polls) { r = h.acmd(41, 0); h.now += 20000; }
  EXPECT_GE(polls, 3);  // busy for at least two polls and 2 ms
  EXPECT_EQ(card.state(), CardState::Transfer);
  EXPECT_EQ(h.cmd(58, 0), 0x00);
  EXPECT_EQ(h.x(0xFF) & 0xC0, 0x80);  // powered up, no CCS on a standard-capacity card
  for (int i = 0; i < 3; ++i) h.x(0xFF);
  EXPECT_EQ(h.cmd(16, 512), 0x00);
  EXPECT_EQ(h.cmd(16, 1024), 0x40);
  EXPECT_EQ(h.cmd(13, 0), 0x04);  // unsupported: illegal command
  EXPECT_GE(card.commandCount(41 + 100), 3u);
}

TEST(SdCard, HighCapacityCardNeedsHcsAndCmd8) {
  Image img(8ull << 30, {});  // sparse 8 GB
  SdCard card;
  std::string err;
  ASSERT_TRUE(card.open(img.path, fast(CardType::Sdhc), err)) << err;
  Host h{card};
  h.powerUp();
  h.cmd(0, 0);
  for (int i = 0; i < 20; ++i) { EXPECT_EQ(h.acmd(41, 0x40000000), 0x01); h.now += 100000; }  // no CMD8
  EXPECT_GT(h.init(true), 0);
  EXPECT_EQ(h.cmd(58, 0), 0x00);
  EXPECT_EQ(h.x(0xFF) & 0xC0, 0xC0);  // CCS
}

TEST(SdCard, CsdDecodesToTheImageSize) {
  struct { CardType type; uint64_t size; uint64_t expect; unsigned structure; } cases[] = {
      {CardType::Sdsc, 8 << 20, 8 << 20, 0},
      {CardType::Sdsc, 1000 * 1024 * 1024ull, 1000 * 1024 * 1024ull, 0},
      {CardType::Sdsc, 2ull << 30, 2ull << 30, 0},
      {CardType::Sdsc, 1000 * 1024, 1000 * 1024, 0},  // 2 KB steps hold it exactly
      {CardType::Sdsc, 512, 2048, 0},
      // Never less than the image: the next step up (mkfs.fat -C f6.img 300000: its
      // volume's 599,949 sectors lie past the 599,808 of the step below).
      {CardType::Sdsc, 307200000, 600064ull * 512, 0},
      {CardType::Sdsc, (64 << 20) + 1000, (64 << 20) + (32 << 10), 0},
      {CardType::Sdhc, 8ull << 30, 8ull << 30, 1},
      {CardType::Sdhc, (32 << 20) + 4096, (32 << 20) + (512 << 10), 1},
  };
  for (auto c : cases) {
    Image img(c.size, {});
    SdCard card;
    std::string err;
    ASSERT_TRUE(card.open(img.path, fast(c.type), err)) << err;
    Host h{card};
    h.init(true);
    EXPECT_EQ(h.cmd(9, 0), 0x00);
    std::vector<uint8_t> d;
    ASSERT_EQ(h.data(d, 16), 0xFE);
    std::array<uint8_t, 16> csd{};
    std::copy(d.begin(), d.begin() + 16, csd.begin());
    EXPECT_EQ(csd[0] >> 6, c.structure) << c.size;
    EXPECT_EQ(csdSize(csd), c.expect) << c.size;
    EXPECT_EQ(card.capacityBytes(), c.expect) << c.size;
    EXPECT_EQ(csd[15], crc7(csd.data(), 15)) << c.size;
  }
  for (uint64_t size : {(2ull << 30) + 512, 511ull}) {
    SdCard refused;
    std::string err;
    Image img(size, {});
    EXPECT_FALSE(refused.open(img.path, fast(CardType::Sdsc), err)) << size;
  }
}

// The bytes past the image, up to the capacity, read as zeros.
TEST(SdCard, PaddingPastTheImageReadsAsZeros) {
  Image img(600000ull * 512, {599999});
  SdCard card;
  std::string err;
  ASSERT_TRUE(card.open(img.path, fast(CardType::Sdsc), err)) << err;
  Host h{card};
  h.init(false);
  std::vector<uint8_t> d;
  EXPECT_EQ(h.cmd(17, 599999u * 512), 0x00);
  ASSERT_EQ(h.data(d, 512), 0xFE);
  EXPECT_EQ(d[0], uint8_t(599999 * 7));
  EXPECT_EQ(h.cmd(17, 600063u * 512), 0x00);
  ASSERT_EQ(h.data(d, 512), 0xFE);
  EXPECT_EQ(std::count(d.begin(), d.begin() + 512, 0), 512);
  EXPECT_EQ(h.cmd(17, 600064u * 512), 0x40);  // past the capacity
}

TEST(SdCard, StandardCapacityUsesByteAddressesHighCapacityBlocks) {
  Image img(64 << 20, {3, 100});
  for (CardType type : {CardType::Sdsc, CardType::Sdhc}) {
    SdCard card;
    std::string err;
    ASSERT_TRUE(card.open(img.path, fast(type), err));
    Host h{card};
    h.init(true);
    uint32_t arg = type == CardType::Sdhc ? 100 : 100 * 512;
    EXPECT_EQ(h.cmd(17, arg), 0x00);
    std::vector<uint8_t> d;
    ASSERT_EQ(h.data(d, 512), 0xFE);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(d[i], uint8_t(100 * 7 + i));
    EXPECT_EQ(card.state(), CardState::Transfer);
    uint64_t past = type == CardType::Sdhc ? (64 << 11) : (64u << 20);
    EXPECT_EQ(h.cmd(17, uint32_t(past)), 0x40);
    if (type == CardType::Sdsc) {
      EXPECT_EQ(h.cmd(17, 100), 0x20);  // crosses a block
    }
  }
}

TEST(SdCard, TokenLatencyInBytesAndMicroseconds) {
  Image img(8 << 20, {});
  struct { unsigned bytes; double micros; unsigned atLeast; } cases[] = {{1, 0, 1}, {200, 0, 200}, {1, 100, 160}};
  for (auto c : cases) {
    SdCard::Options o = fast(CardType::Sdsc);
    o.latencyBytes = c.bytes;
    o.latencyMicros = c.micros;
    SdCard card;
    std::string err;
    ASSERT_TRUE(card.open(img.path, o, err));
    Host h{card};
    h.init(false);
    EXPECT_EQ(h.cmd(17, 0), 0x00);
    unsigned waited = 0;
    while (h.x(0xFF) == 0xFF && waited < 100000) ++waited;
    EXPECT_GE(waited, c.atLeast - 1);  // 40 cycles per byte: 100 us is about 169 bytes
    EXPECT_LE(waited, c.atLeast + 20);
  }
}

TEST(SdCard, EachFaultKind) {
  Image img(8 << 20, {5});
  using K = CardFault::Kind;
  struct { CardFault f; uint8_t r1; uint8_t token; } cases[] = {
      {{K::NoResponse, 17, -1, 0, kNever, 1, 0}, 0xFF, 0xFF},
      {{K::R1Error, 17, 5, 0, kNever, 0, 0x20}, 0x20, 0xFF},
      {{K::NoToken, -1, 5, 0, kNever, 0, 0}, 0x00, 0xFF},
      {{K::WrongToken, 17, -1, 0, kNever, 0, 0x08}, 0x00, 0x08},
      {{K::Ejected, 17, 5, 0, kNever, 0, 0}, 0xFF, 0xFF},
      {{K::R1Error, 17, 6, 0, kNever, 0, 0}, 0x00, 0xFE},  // another sector: no fault
      {{K::NoResponse, 17, -1, kNever - 1, kNever, 0, 0}, 0x00, 0xFE},  // not yet in its window
  };
  for (auto& c : cases) {
    SdCard card;
    std::string err;
    ASSERT_TRUE(card.open(img.path, fast(CardType::Sdsc), err));
    card.addFault(c.f);
    Host h{card};
    h.init(false);
    EXPECT_EQ(h.cmd(17, 5 * 512), c.r1) << int(c.f.kind);
    std::vector<uint8_t> d;
    uint8_t t = 0xFF;
    if (c.r1 == 0x00) t = h.data(d, 512);
    EXPECT_EQ(t, c.token) << int(c.f.kind);
    if (c.f.kind == K::Ejected) {
      EXPECT_EQ(card.state(), CardState::Inactive);
      EXPECT_EQ(h.cmd(0, 0), 0xFF);
    }
  }
}

// An initialised card whose sector 2 holds its pattern, to be ejected by time.
class EjectedCard : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(card.open(img.path, fast(CardType::Sdsc), err));
    h.init(false);
  }
  void ejectBetween(Cycle from, Cycle until) {
    card.addFault({CardFault::Kind::Ejected, -1, -1, from, until, 0, 0});
  }
  Image img{8 << 20, {2}};
  SdCard card;
  Host h{card};
};

TEST_F(EjectedCard, ByTimeInTheMiddleOfABlock) {
  ejectBetween(h.now + 5000, kNever);
  EXPECT_EQ(h.cmd(17, 2 * 512), 0x00);
  std::vector<uint8_t> d;
  ASSERT_EQ(h.data(d, 512), 0xFE);
  EXPECT_EQ(d[0], uint8_t(14));
  EXPECT_EQ(d[511], 0xFF);  // the card went away after about 120 bytes
  EXPECT_EQ(card.state(), CardState::Inactive);
}

// Put back at the fault's end, the card is a fresh one: nothing until the
// power-up clocks and CMD0, then the whole initialisation again.
TEST_F(EjectedCard, PutBackNeedsItsPowerUpAgain) {
  ejectBetween(h.now + 1000, h.now + 200000);
  h.now += 2000;
  EXPECT_EQ(h.cmd(17, 2 * 512), 0xFF);
  EXPECT_EQ(card.state(), CardState::Inactive);
  h.now += 200000;
  EXPECT_EQ(h.cmd(0, 0), 0xFF) << "no power-up clocks yet";
  h.init(false);
  EXPECT_EQ(h.cmd(17, 2 * 512), 0x00);
  std::vector<uint8_t> d;
  EXPECT_EQ(h.data(d, 512), 0xFE);
  EXPECT_EQ(d[0], uint8_t(14));
}

// The card is out while a window holds the time, whatever is clocked: a window
// that opened and closed between two accesses leaves a fresh card at power-up,
// and every window counts, not only the first.
TEST_F(EjectedCard, OutAndBackBetweenTwoAccessesIsAFreshCard) {
  struct Case {
    const char* what;
    bool idleOnly;  // only clocks with the select high in the window's time
  } cases[] = {{"no clock at all", false}, {"select high", true}};
  for (const Case& c : cases) {
    SdCard fresh;
    std::string err;
    ASSERT_TRUE(fresh.open(img.path, fast(CardType::Sdsc), err));
    Host k{fresh};
    k.init(false);
    const Cycle t = k.now;
    fresh.addFault({CardFault::Kind::Ejected, -1, -1, t + 10000, t + 20000, 0, 0});
    fresh.addFault({CardFault::Kind::Ejected, -1, -1, t + 50000000, t + 50010000, 0, 0});
    if (c.idleOnly) fresh.idleClocks(8, t + 15000);
    k.now = t + 30000;
    EXPECT_EQ(k.cmd(17, 2 * 512), 0xFF) << c.what;
    EXPECT_EQ(fresh.state(), CardState::Idle) << c.what;
    k.init(false);
    EXPECT_EQ(k.cmd(17, 2 * 512), 0x00) << c.what;
    std::vector<uint8_t> d;
    EXPECT_EQ(k.data(d, 512), 0xFE) << c.what;
    k.now = t + 60000000;  // the second window, also unseen
    EXPECT_EQ(k.cmd(17, 2 * 512), 0xFF) << c.what;
    k.init(false);
    EXPECT_EQ(k.cmd(17, 2 * 512), 0x00) << c.what;
  }
}

}  // namespace
