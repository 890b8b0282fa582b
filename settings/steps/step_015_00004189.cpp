// Row 15, 0x4188 -> 0x4189: the fourth kind value, u32 3 at 0x0882 (unaligned); the 2 padding bytes behind it
// are the older record's, carried.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x0882),
    InsertU32(0x0882, 3),
    Carry(0x0882, 0x0886, 16192 - 0x0882),
};

constexpr LayoutStep kStep{.row = 15,
                           .olderVersion = 0x4188,
                           .newerVersion = 0x4189,
                           .olderSize = 16192,
                           .newerSize = 16196,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(015, kStep)
