// Row 44, 0x41A5 -> 0x41A6 (same size): the levels of both audio profiles (i32 at 0x0410 and 0x39F4) move to
// another scale. Each value is converted to single precision and the operations are applied in the order
// written; the result f is stored as 0 below 0, 15 above 15, else as the integer part of f + 0.5 (the
// addition in double precision).
#include "settings/layout_step.h"
#include "util/byte_codec.h"

namespace settings::steps {
namespace {

int32_t StoreLevel(float f) {
  if (f < 0)
    return 0;
  if (f > 15)
    return 15;
  return static_cast<int32_t>(static_cast<double>(f) + 0.5);
}

void RescaleUp(std::span<const uint8_t> in, std::span<uint8_t> out) {
  float f = static_cast<float>(util::ReadI32Le(in, 0));
  f = f * 72.0f;
  f = f / 15.0f;
  f = f - 16.0f;
  f = f + 10.0f;
  f = f * 15.0f;
  f = f / 49.0f;
  util::WriteI32Le(out, 0, StoreLevel(f));
}

void RescaleDown(std::span<const uint8_t> in, std::span<uint8_t> out) {
  float f = static_cast<float>(util::ReadI32Le(in, 0));
  f = f * 49.0f;
  f = f / 15.0f;
  f = f - 10.0f;
  f = f + 16.0f;
  f = f * 15.0f;
  f = f / 72.0f;
  util::WriteI32Le(out, 0, StoreLevel(f));
}

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x0410),          Convert(0x0410, 4, 0x0410, 4, RescaleUp, RescaleDown),
    Keep(0x0414, 0x39F4 - 0x0414), Convert(0x39F4, 4, 0x39F4, 4, RescaleUp, RescaleDown),
    Keep(0x39F8, 16392 - 0x39F8),
};

constexpr LayoutStep kStep{.row = 44,
                           .olderVersion = 0x41A5,
                           .newerVersion = 0x41A6,
                           .olderSize = 16392,
                           .newerSize = 16392,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(044, kStep)
