// Row 6, 0x417F -> 0x4180: u8 1 at 0x0830 and u32 10 at 0x0831 (unaligned), then 3 new padding bytes.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x0830),
    InsertU8(0x0830, 1),
    InsertU32(0x0831, 10),
    InsertZero(0x0835, 3),
    Carry(0x0830, 0x0838, 14540 - 0x0830),
};

constexpr LayoutStep kStep{.row = 6,
                           .olderVersion = 0x417F,
                           .newerVersion = 0x4180,
                           .olderSize = 14540,
                           .newerSize = 14548,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(006, kStep)
