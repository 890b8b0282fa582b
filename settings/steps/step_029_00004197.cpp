// Row 29, 0x4196 -> 0x4197: the kind of entry 3 (u32 at 0x08C0) is written as 3. Down: plain copy.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x08C0),
    OverwriteU32(0x08C0, 0x08C0, 3),
    Keep(0x08C4, 16096 - 0x08C4),
};

constexpr LayoutStep kStep{.row = 29,
                           .olderVersion = 0x4196,
                           .newerVersion = 0x4197,
                           .olderSize = 16096,
                           .newerSize = 16096,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(029, kStep)
