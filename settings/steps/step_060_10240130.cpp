// Row 60, 0x10231221 -> 0x10240130 (same size): the u32 at 0x26EC is removed (-4; the downgrade writes it
// back as 3); a new u8 0 at 0x3EBC with 3 padding bytes (+4, so from 0x3EC0 on the offsets are unchanged);
// a new u8 0 in the padding at 0x3F39.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x26EC), RestoreU32(0x26EC, 3),        Carry(0x26F0, 0x26EC, 0x3EC0 - 0x26F0),
    InsertU8(0x3EBC, 0),  InsertZero(0x3EBD, 3),        Keep(0x3EC0, 0x3F39 - 0x3EC0),
    SetU8(0x3F39, 0),     Keep(0x3F3A, 16584 - 0x3F3A),
};

constexpr LayoutStep kStep{.row = 60,
                           .olderVersion = 0x10231221,
                           .newerVersion = 0x10240130,
                           .olderSize = 16584,
                           .newerSize = 16584,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(060, kStep)
