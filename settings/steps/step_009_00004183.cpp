// Row 9, 0x4182 -> 0x4183 (same size): the two i32 at 0x2084 and 0x2088 are kept in tenths.
// Up: the exact product x 10, at most 1800, stored as 32 bits. Down: divided by 10, truncated towards zero.
#include <algorithm>

#include "settings/layout_step.h"
#include "util/byte_codec.h"

namespace settings::steps {
namespace {

void TimesTenCapped(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const int64_t v = std::min<int64_t>(int64_t{util::ReadI32Le(in, 0)} * 10, 1800);
  util::WriteU32Le(out, 0, static_cast<uint32_t>(v));  // below -2^31 only the low 32 bits remain
}

void DivideByTen(std::span<const uint8_t> in, std::span<uint8_t> out) {
  util::WriteI32Le(out, 0, util::ReadI32Le(in, 0) / 10);
}

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x2084),
    Convert(0x2084, 4, 0x2084, 4, TimesTenCapped, DivideByTen),
    Convert(0x2088, 4, 0x2088, 4, TimesTenCapped, DivideByTen),
    Keep(0x208C, 14624 - 0x208C),
};

constexpr LayoutStep kStep{.row = 9,
                           .olderVersion = 0x4182,
                           .newerVersion = 0x4183,
                           .olderSize = 14624,
                           .newerSize = 14624,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(009, kStep)
