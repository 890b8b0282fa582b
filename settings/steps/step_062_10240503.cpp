// Row 62, 0x10240226 -> 0x10240503: two new u8 0 at 0x08D8 and 0x08D9 with 2 padding bytes, everything after
// them 4 bytes on.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x08D8),
    InsertU8(0x08D8, 0),
    InsertU8(0x08D9, 0),
    InsertZero(0x08DA, 2),
    Carry(0x08D8, 0x08DC, 16596 - 0x08D8),
};

constexpr LayoutStep kStep{.row = 62,
                           .olderVersion = 0x10240226,
                           .newerVersion = 0x10240503,
                           .olderSize = 16596,
                           .newerSize = 16600,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(062, kStep)
