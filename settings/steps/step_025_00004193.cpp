// Row 25, 0x4192 -> 0x4193: the three u32 at 0x29EC are removed; down they come back as 100, 1000, 50.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x29EC),
    RestoreU32(0x29EC, 100),
    RestoreU32(0x29F0, 1000),
    RestoreU32(0x29F4, 50),
    Carry(0x29F8, 0x29EC, 16320 - 0x29F8),
};

constexpr LayoutStep kStep{.row = 25,
                           .olderVersion = 0x4192,
                           .newerVersion = 0x4193,
                           .olderSize = 16320,
                           .newerSize = 16308,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(025, kStep)
