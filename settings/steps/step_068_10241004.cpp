// Row 68, 0x10240906 -> 0x10241004 (same size): a new u8 0 in the padding at 0x43BD.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x43BD),
    SetU8(0x43BD, 0),
    Keep(0x43BE, 17736 - 0x43BE),
};

constexpr LayoutStep kStep{.row = 68,
                           .olderVersion = 0x10240906,
                           .newerVersion = 0x10241004,
                           .olderSize = 17736,
                           .newerSize = 17736,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(068, kStep)
