// Row 64, 0x10240514 -> 0x10240606: a new u8 0 at 0x3AC4 with 3 padding bytes (+4); the older padding at
// 0x3B4E-0x3B4F is not carried and the newer one at 0x3B52-0x3B53 is new; a new u16 554 at the end.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3AC4),
    InsertU8(0x3AC4, 0),
    InsertZero(0x3AC5, 3),
    Carry(0x3AC4, 0x3AC8, 0x3B4E - 0x3AC4),
    Remove(0x3B4E, 2),
    InsertZero(0x3B52, 2),
    Carry(0x3B50, 0x3B54, 0x3CDC - 0x3B50),
    InsertU16(0x3CE0, 554),
    InsertZero(0x3CE2, 2),
};

constexpr LayoutStep kStep{.row = 64,
                           .olderVersion = 0x10240514,
                           .newerVersion = 0x10240606,
                           .olderSize = 15580,
                           .newerSize = 15588,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(064, kStep)
