// Row 38, 0x419F -> 0x41A0 (same size): a new u8 0 in the padding at 0x2A16.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x2A16),
    SetU8(0x2A16, 0),
    Keep(0x2A17, 16072 - 0x2A17),
};

constexpr LayoutStep kStep{.row = 38,
                           .olderVersion = 0x419F,
                           .newerVersion = 0x41A0,
                           .olderSize = 16072,
                           .newerSize = 16072,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(038, kStep)
