// Row 3, 0x417C -> 0x417D: a new u32 0 at 0x083D (unaligned), everything after it 4 bytes further on.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x083D),
    InsertU32(0x083D, 0),
    Carry(0x083D, 0x0841, 14536 - 0x083D),
};

constexpr LayoutStep kStep{.row = 3,
                           .olderVersion = 0x417C,
                           .newerVersion = 0x417D,
                           .olderSize = 14536,
                           .newerSize = 14540,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(003, kStep)
