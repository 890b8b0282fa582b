// Row 51, 0x10230419 -> 0x10230516 (same size): a new u8 0 in the padding at 0x3F27.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3F27),
    SetU8(0x3F27, 0),
    Keep(0x3F28, 16560 - 0x3F28),
};

constexpr LayoutStep kStep{.row = 51,
                           .olderVersion = 0x10230419,
                           .newerVersion = 0x10230516,
                           .olderSize = 16560,
                           .newerSize = 16560,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(051, kStep)
