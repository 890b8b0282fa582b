// Row 53, 0x10230529 -> 0x10230622: four new u8 (0, 3, 3, 0) at 0x3F28, everything after them 4 bytes on.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3F28),
    Insert(0x3F28, 4, Bytes(0, 3, 3, 0)),
    Carry(0x3F28, 0x3F2C, 16560 - 0x3F28),
};

constexpr LayoutStep kStep{.row = 53,
                           .olderVersion = 0x10230529,
                           .newerVersion = 0x10230622,
                           .olderSize = 16560,
                           .newerSize = 16564,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(053, kStep)
