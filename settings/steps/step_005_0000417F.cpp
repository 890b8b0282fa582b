// Row 5, 0x417E -> 0x417F: the levels of both audio profiles (i32 at 0x0410 and 0x34B8) move to a new scale.
// Single precision, operations in the order written; the result is clamped to 0..15 and truncated.
#include "settings/layout_step.h"
#include "util/byte_codec.h"

namespace settings::steps {
namespace {

int32_t ClampTruncate(float f) {
  if (f < 0.0f)
    return 0;
  if (f > 15.0f)
    return 15;
  return static_cast<int32_t>(f);
}
void RescaleUp(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const float v = static_cast<float>(util::ReadI32Le(in, 0));
  util::WriteI32Le(out, 0, ClampTruncate((v * 46.0f / 15.0f + 10.0f + 16.0f) * 15.0f / 72.0f));
}
void RescaleDown(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const float v = static_cast<float>(util::ReadI32Le(in, 0));
  util::WriteI32Le(out, 0, ClampTruncate((v * 72.0f / 15.0f - 16.0f - 10.0f) * 15.0f / 46.0f));
}

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x0410),          Convert(0x0410, 4, 0x0410, 4, RescaleUp, RescaleDown),
    Keep(0x0414, 0x34B8 - 0x0414), Convert(0x34B8, 4, 0x34B8, 4, RescaleUp, RescaleDown),
    Keep(0x34BC, 14540 - 0x34BC),
};

constexpr LayoutStep kStep{.row = 5,
                           .olderVersion = 0x417E,
                           .newerVersion = 0x417F,
                           .olderSize = 14540,
                           .newerSize = 14540,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(005, kStep)
