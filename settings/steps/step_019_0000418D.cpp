// Row 19, 0x418C -> 0x418D: the u32 at 0x29E0 keeps only its lowest byte; the u8 at 0x29E4 moves to 0x29E1;
// u8 0 at 0x29E2 and 1 padding byte; the older bytes from 0x29E8 on follow at 0x29E4. Down, the older u32 at
// 0x29E0 is made of the newer bytes 0x29E0-0x29E3 as they are.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x29E0),
    StepItem{.older = {0x29E0, 4}, .newer = {0x29E0, 1}, .up = CarryFrom(0x29E0), .down = CarryFrom(0x29E0)},
    Carry(0x29E4, 0x29E1, 1),
    InsertU8(0x29E2, 0),
    InsertZero(0x29E3, 1),
    Remove(0x29E5, 3),
    Carry(0x29E8, 0x29E4, 16232 - 0x29E8),
};

constexpr LayoutStep kStep{.row = 19,
                           .olderVersion = 0x418C,
                           .newerVersion = 0x418D,
                           .olderSize = 16232,
                           .newerSize = 16228,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(019, kStep)
