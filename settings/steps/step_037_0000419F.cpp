// Row 37, 0x419E -> 0x419F: the five u32 at 0x3940 are written as 10, 10, 10, 10, 0 (and carried back as they
// are); the 20 bytes at 0x3960 give way to a u32 1 and come back as 0.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3940),
    OverwriteU32(0x3940, 0x3940, 10),
    OverwriteU32(0x3944, 0x3944, 10),
    OverwriteU32(0x3948, 0x3948, 10),
    OverwriteU32(0x394C, 0x394C, 10),
    OverwriteU32(0x3950, 0x3950, 0),
    Keep(0x3954, 0x3960 - 0x3954),
    StepItem{.older = {0x3960, 20}, .newer = {0x3960, 4}, .up = ValueWay(1), .down = {}},
    Carry(0x3974, 0x3964, 16088 - 0x3974),
};

constexpr LayoutStep kStep{.row = 37,
                           .olderVersion = 0x419E,
                           .newerVersion = 0x419F,
                           .olderSize = 16088,
                           .newerSize = 16072,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(037, kStep)
