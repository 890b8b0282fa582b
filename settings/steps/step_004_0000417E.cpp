// Row 4, 0x417D -> 0x417E: a u8 0 in the padding byte at 0x221F.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x221F),
    SetU8(0x221F, 0),
    Keep(0x2220, 14540 - 0x2220),
};

constexpr LayoutStep kStep{.row = 4,
                           .olderVersion = 0x417D,
                           .newerVersion = 0x417E,
                           .olderSize = 14540,
                           .newerSize = 14540,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(004, kStep)
