// Row 17, 0x418A -> 0x418B: the two times of day at 0x2838 and 0x283C (hour u8, minute u8, 2 padding bytes)
// become u32 seconds. Down: hour = value / 3600 (an hour of 256 or more keeps its low 8 bits), minute =
// (value / 60) mod 60.
#include "settings/layout_step.h"
#include "util/byte_codec.h"

namespace settings::steps {
namespace {

void TimeToSeconds(std::span<const uint8_t> in, std::span<uint8_t> out) {
  util::WriteU32Le(out, 0, uint32_t{in[0]} * 3600u + uint32_t{in[1]} * 60u);
}
void SecondsToTime(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const uint32_t v = util::ReadU32Le(in, 0);
  out[0] = static_cast<uint8_t>(v / 3600u);
  out[1] = static_cast<uint8_t>((v / 60u) % 60u);
}

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x2838),
    Convert(0x2838, 4, 0x2838, 4, TimeToSeconds, SecondsToTime),
    Convert(0x283C, 4, 0x283C, 4, TimeToSeconds, SecondsToTime),
    Keep(0x2840, 16228 - 0x2840),
};

constexpr LayoutStep kStep{.row = 17,
                           .olderVersion = 0x418A,
                           .newerVersion = 0x418B,
                           .olderSize = 16228,
                           .newerSize = 16228,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(017, kStep)
