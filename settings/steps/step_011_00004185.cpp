// Row 11, 0x4184 -> 0x4185: appended u32 1 and u32 8000.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 14632),
    InsertU32(0x3928, 1),
    InsertU32(0x392C, 8000),
};

constexpr LayoutStep kStep{.row = 11,
                           .olderVersion = 0x4184,
                           .newerVersion = 0x4185,
                           .olderSize = 14632,
                           .newerSize = 14640,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(011, kStep)
