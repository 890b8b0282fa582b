// Row 41, 0x41A2 -> 0x41A3 (same size): a new u8 0 in the padding at 0x2A09.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x2A09),
    SetU8(0x2A09, 0),
    Keep(0x2A0A, 16072 - 0x2A0A),
};

constexpr LayoutStep kStep{.row = 41,
                           .olderVersion = 0x41A2,
                           .newerVersion = 0x41A3,
                           .olderSize = 16072,
                           .newerSize = 16072,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(041, kStep)
