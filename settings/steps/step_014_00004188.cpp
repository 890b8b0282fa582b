// Row 14, 0x4187 -> 0x4188: 4 x u8 (0, 6, 3, 3) at 0x268C; two times of day (hour, minute, 2 padding bytes)
// at the newer 0x2834, that is behind the older byte 0x282F.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x268C),
    Insert(0x268C, 4, Bytes(0, 6, 3, 3)),
    Carry(0x268C, 0x2690, 0x2830 - 0x268C),
    InsertU8(0x2834, 7),
    InsertU8(0x2835, 30),
    InsertZero(0x2836, 2),
    InsertU8(0x2838, 21),
    InsertU8(0x2839, 30),
    InsertZero(0x283A, 2),
    Carry(0x2830, 0x283C, 16180 - 0x2830),
};

constexpr LayoutStep kStep{.row = 14,
                           .olderVersion = 0x4187,
                           .newerVersion = 0x4188,
                           .olderSize = 16180,
                           .newerSize = 16192,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(014, kStep)
