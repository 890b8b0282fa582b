// Row 57, 0x10230831 -> 0x10231018: a new u8 6 at 0x3F2C with 3 padding bytes, everything after it 4 bytes
// on.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3F2C),
    InsertU8(0x3F2C, 6),
    InsertZero(0x3F2D, 3),
    Carry(0x3F2C, 0x3F30, 16568 - 0x3F2C),
};

constexpr LayoutStep kStep{.row = 57,
                           .olderVersion = 0x10230831,
                           .newerVersion = 0x10231018,
                           .olderSize = 16568,
                           .newerSize = 16572,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(057, kStep)
