// Row 30, 0x4197 -> 0x4198: u8 1 in the padding byte at 0x2883.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x2883),
    SetU8(0x2883, 1),
    Keep(0x2884, 16096 - 0x2884),
};

constexpr LayoutStep kStep{.row = 30,
                           .olderVersion = 0x4197,
                           .newerVersion = 0x4198,
                           .olderSize = 16096,
                           .newerSize = 16096,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(030, kStep)
