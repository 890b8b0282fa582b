// Row 52, 0x10230516 -> 0x10230529 (same size): a new u8 0 in the padding at 0x28C6.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x28C6),
    SetU8(0x28C6, 0),
    Keep(0x28C7, 16560 - 0x28C7),
};

constexpr LayoutStep kStep{.row = 52,
                           .olderVersion = 0x10230516,
                           .newerVersion = 0x10230529,
                           .olderSize = 16560,
                           .newerSize = 16560,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(052, kStep)
