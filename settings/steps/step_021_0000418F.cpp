// Row 21, 0x418E -> 0x418F: u32 0 at 0x0852 (unaligned) and u8 30 at 0x0856, then 3 new padding bytes.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x0852),
    InsertU32(0x0852, 0),
    InsertU8(0x0856, 30),
    InsertZero(0x0857, 3),
    Carry(0x0852, 0x085A, 16232 - 0x0852),
};

constexpr LayoutStep kStep{.row = 21,
                           .olderVersion = 0x418E,
                           .newerVersion = 0x418F,
                           .olderSize = 16232,
                           .newerSize = 16240,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(021, kStep)
