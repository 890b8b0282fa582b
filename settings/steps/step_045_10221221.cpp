// Row 45, 0x41A6 -> 0x10221221: a new u8 0 at 0x3E0C with 3 padding bytes, everything after it 4 bytes on.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3E0C),
    InsertU8(0x3E0C, 0),
    InsertZero(0x3E0D, 3),
    Carry(0x3E0C, 0x3E10, 16392 - 0x3E0C),
};

constexpr LayoutStep kStep{.row = 45,
                           .olderVersion = 0x41A6,
                           .newerVersion = 0x10221221,
                           .olderSize = 16392,
                           .newerSize = 16396,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(045, kStep)
