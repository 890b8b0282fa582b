// Row 13, 0x4186 -> 0x4187: u32 100 at 0x084E (unaligned).
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x084E),
    InsertU32(0x084E, 100),
    Carry(0x084E, 0x0852, 16176 - 0x084E),
};

constexpr LayoutStep kStep{.row = 13,
                           .olderVersion = 0x4186,
                           .newerVersion = 0x4187,
                           .olderSize = 16176,
                           .newerSize = 16180,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(013, kStep)
