// Row 47, 0x10230119 -> 0x10230127: a new empty 64-byte text at 0x287E (everything after it 64 bytes on),
// and a new u8 1 at 0x28C5 in the padding behind the moved flag (the older 0x2885).
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x287E),
    InsertZero(0x287E, 64),  // empty text
    Carry(0x287E, 0x28BE, 7),
    OverwriteNotBack(0x2885, 0x28C5, 1, 1),  // set in the older padding byte; dropped on the way down
    Carry(0x2886, 0x28C6, 16396 - 0x2886),
};

constexpr LayoutStep kStep{.row = 47,
                           .olderVersion = 0x10230119,
                           .newerVersion = 0x10230127,
                           .olderSize = 16396,
                           .newerSize = 16460,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(047, kStep)
