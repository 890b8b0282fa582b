// Row 66, 0x10240717 -> 0x10240723: new u8 0 at 0x439C and u8 1 at 0x439D with 2 padding bytes (+4).
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x439C),
    InsertU8(0x439C, 0),
    InsertU8(0x439D, 1),
    InsertZero(0x439E, 2),
    Carry(0x439C, 0x43A0, 17700 - 0x439C),
};

constexpr LayoutStep kStep{.row = 66,
                           .olderVersion = 0x10240717,
                           .newerVersion = 0x10240723,
                           .olderSize = 17700,
                           .newerSize = 17704,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(066, kStep)
