// The SD driver against a hostile card. The firmware runs on the host port
// over the real SSP model; only the card is replaced, by one that answers
// each command frame with what the input says (answers.h). Then the card
// kit's bring-up, its sector reads and the block layer's polled
// read, the FAT mount, each on sectors at and past the card's ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "firmware/app/system.h"
#include "firmware/storage/disk.h"
#include "firmware/storage/efs.h"
#include "firmware/storage/fat.h"
#include "firmware/storage/ssp.h"
#include "sim/port/port.h"
#include "tests/fuzz/sdcard/answers.h"

namespace {

// A card that stops answering sensibly after this much simulated time and
// holds MISO low: every bounded wait of the driver then ends at once, so an
// input costs at most about this much. A bring-up at the wake-up clock needs
// about 9.5 M cycles and, on this instrumented build, seconds of wall time,
// hence the second budget for inputs that start on a card already up.
constexpr sim::Cycle kBringUpBudget = 12'000'000;
constexpr sim::Cycle kReadBudget = 2'000'000;

class HostileCard final : public sim::SspDevice {
 public:
  void start(const uint8_t* data, size_t size, sim::Cycle until) {
    data_ = data;
    size_ = size;
    at_ = 0;
    until_ = until;
    framed_ = -1;
    tail_ = sdfuzz::TAIL_SILENT;
    left_ = 0;
    commands_ = 0;
  }
  uint16_t exchange(uint16_t out, unsigned, sim::Cycle, sim::Cycle end) override {
    if (end > until_) return 0x00;
    const uint8_t reply = next();
    if (framed_ < 0) {
      if ((out & 0xC0) == 0x40) framed_ = 1;
    } else if (++framed_ == 6) {
      framed_ = -1;
      answer();
    }
    return reply;
  }
  unsigned commands() const { return commands_; }

 private:
  // Starts the next record; past the last one the card is silent.
  void answer() {
    ++commands_;
    if (at_ >= size_) {
      tail_ = sdfuzz::TAIL_SILENT;
      left_ = 0;
      return;
    }
    const uint8_t h = data_[at_++];
    left_ = h & 0x1F;
    tail_ = h >> 5;
    last_ = 0xFF;
    block_ = 0;
  }
  uint8_t next() {
    if (left_ > 0) {
      --left_;
      last_ = at_ < size_ ? data_[at_++] : 0xFF;
      return last_;
    }
    switch (tail_) {
      case sdfuzz::TAIL_SILENT: return 0xFF;
      case sdfuzz::TAIL_LOW: return 0x00;
      case sdfuzz::TAIL_BLOCK: {
        const unsigned i = block_ < 515 ? block_++ : 515;
        if (i == 0) return 0xFE;
        return i <= 512 ? static_cast<uint8_t>(i * 7 + commands_) : 0xFF;
      }
      case sdfuzz::TAIL_RAW: return at_ < size_ ? data_[at_++] : 0xFF;
      default: return last_;
    }
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0, at_ = 0;
  sim::Cycle until_ = 0;
  int framed_ = -1;
  uint8_t tail_ = 0, last_ = 0xFF;
  unsigned left_ = 0, block_ = 0, commands_ = 0;
};

HostileCard card;

// Each read into a buffer of exactly its size, so a write past it is caught.
void readAll(uint32_t sector) {
  std::vector<uint8_t> whole(512), part(50), stream(300);
  fw::diskRead(sector, whole.data());
  fw::diskReadPart(sector, 100, part.size(), part.data());
  fw::diskReadPart(sector, 500, 100, part.data());  // past the block: refused
  fw::SD_ReadBlock(sector, stream.data(), static_cast<uint16_t>(stream.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool bringUp = data[0] & 1;
  sim::port::reset(sim::System::Options{.keepAudio = false});
  fw::systemInit();
  card.start(data + 1, size - 1, sim::port::now() + (bringUp ? kBringUpBudget : kReadBudget));
  sim::port::system().ssp().setDevice(&card);
  uint32_t sectors = 0x8000;
  bool up = true;
  if (bringUp) {
    up = fw::diskInit(&sectors) == fw::DISK_OK;
    if (card.commands() == 0) std::abort();  // the driver never spoke to the card
  } else {
    fw::sspWakeUpSetup();
    fw::sspSelectCard();
    fw::sspFastClock();
  }
  if (up) {
    fw::fat::mount(&fw::efs.volume, sectors);
    for (uint32_t s : {0u, 1u, sectors - 1, sectors, 0xFFFFFFFFu}) readAll(s);
  }
  return 0;
}
