// Row 22, 0x418F -> 0x4190: the number range (u16 first at 0x3F4D, u16 last at 0x3F4F) 0..99 becomes 1..100;
// any other range is carried. Down: plain copy.
#include "settings/layout_step.h"
#include "util/byte_codec.h"

namespace settings::steps {
namespace {

void RepairRange(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const bool factoryRange = util::ReadU16Le(in, 0) == 0 && util::ReadU16Le(in, 2) == 99;
  util::WriteU16Le(out, 0, factoryRange ? 1 : util::ReadU16Le(in, 0));
  util::WriteU16Le(out, 2, factoryRange ? 100 : util::ReadU16Le(in, 2));
}

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3F4D),
    StepItem{.older = {0x3F4D, 4},
             .newer = {0x3F4D, 4},
             .up = Compute(RepairRange, 0x3F4D, 4),
             .down = CarryFrom(0x3F4D)},
    Keep(0x3F51, 16240 - 0x3F51),
};

constexpr LayoutStep kStep{.row = 22,
                           .olderVersion = 0x418F,
                           .newerVersion = 0x4190,
                           .olderSize = 16240,
                           .newerSize = 16240,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(022, kStep)
