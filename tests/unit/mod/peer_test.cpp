// Song lengths against two independent players, once our lead-in is taken
// into account: six effect ticks come first, so row 0 is read after 7 x 882 frames.
#include <libopenmpt/libopenmpt.h>
#include <xmp.h>

#include "tests/unit/mod/fixture.h"

namespace {

constexpr uint64_t kLeadIn = 7 * 882;

uint64_t openmptFrames(const std::vector<uint8_t>& file) {
  openmpt_module* m = openmpt_module_create_from_memory2(file.data(), file.size(), nullptr, nullptr, nullptr,
                                                         nullptr, nullptr, nullptr, nullptr);
  if (m == nullptr) return 0;
  openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 1);
  openmpt_module_set_render_param(m, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
  openmpt_module_ctl_set_text(m, "play.at_end", "stop");
  int16_t buffer[4096];
  uint64_t total = 0;
  for (size_t n; (n = openmpt_module_read_mono(m, 44100, 4096, buffer)) > 0;) total += n;
  openmpt_module_destroy(m);
  return total;
}

uint64_t xmpFrames(std::vector<uint8_t> file) {
  xmp_context c = xmp_create_context();
  uint64_t total = 0;
  if (xmp_load_module_from_memory(c, file.data(), static_cast<long>(file.size())) == 0) {
    xmp_start_player(c, 44100, XMP_FORMAT_MONO);
    xmp_set_player(c, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    xmp_frame_info fi;
    while (xmp_play_frame(c) == 0) {
      xmp_get_frame_info(c, &fi);
      if (fi.loop_count > 0) break;
      total += static_cast<uint64_t>(fi.buffer_size) / 2;
    }
    xmp_end_player(c);
    xmp_release_module(c);
  }
  xmp_free_context(c);
  return total;
}

std::vector<int8_t> beyondSample;
bool beyondChecked = false;
void checkBeyond() {
  if (beyondChecked) return;
  beyondChecked = true;
  ASSERT_NE(fw::sample[1].pData, nullptr);
  EXPECT_EQ(0, std::memcmp(fw::sample[1].pData, beyondSample.data(), beyondSample.size()));
}

TEST(Peers, SongLengthsAgree) {
  for (const auto& [name, module] : modgen::suite()) {
    if (name == "EFFECTS.MOD") continue;  // F20 is a speed here, a tempo in the peers
    const std::vector<uint8_t> file = modgen::write(module);
    if (name == "BEYOND.MOD") beyondSample = module.samples[1].data;
    beyondChecked = false;
    modhost::setFile(file);
    modhost::setIdleHook(name == "BEYOND.MOD" ? checkBeyond : nullptr);
    modhost::setFrameLimit(0);
    modhost::resetCapture();
    fw::playMOD(name.c_str());
    modhost::setIdleHook(nullptr);
    const uint64_t ours = modhost::mixedFrames() - kLeadIn;
    EXPECT_EQ(ours, openmptFrames(file)) << name;
    EXPECT_EQ(ours, xmpFrames(file)) << name;
    if (name == "BEYOND.MOD") {
      EXPECT_TRUE(beyondChecked);
    }
  }
}

}  // namespace
