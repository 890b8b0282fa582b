// Row 58, 0x10231018 -> 0x10231123 (same size): a new u8 1 in the padding at 0x28C7.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x28C7),
    SetU8(0x28C7, 1),
    Keep(0x28C8, 16572 - 0x28C8),
};

constexpr LayoutStep kStep{.row = 58,
                           .olderVersion = 0x10231018,
                           .newerVersion = 0x10231123,
                           .olderSize = 16572,
                           .newerSize = 16572,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(058, kStep)
