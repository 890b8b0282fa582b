// Row 55, 0x10230629 -> 0x10230718 (same size): a new u8 0 in the padding at 0x28C6.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x28C6),
    SetU8(0x28C6, 0),
    Keep(0x28C7, 16564 - 0x28C7),
};

constexpr LayoutStep kStep{.row = 55,
                           .olderVersion = 0x10230629,
                           .newerVersion = 0x10230718,
                           .olderSize = 16564,
                           .newerSize = 16564,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(055, kStep)
