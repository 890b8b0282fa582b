// Row 35, 0x419C -> 0x419D: 12 bytes at 0x2884 are removed; down they come back as eleven 0 bytes and a 1 at
// 0x288F.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x2884),
    Remove(0x2884, 11),
    RestoreU8(0x288F, 1),
    Carry(0x2890, 0x2884, 16100 - 0x2890),
};

constexpr LayoutStep kStep{.row = 35,
                           .olderVersion = 0x419C,
                           .newerVersion = 0x419D,
                           .olderSize = 16100,
                           .newerSize = 16088,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(035, kStep)
