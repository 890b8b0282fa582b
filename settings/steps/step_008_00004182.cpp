// Row 8, 0x4181 -> 0x4182: u8 0 at 0x23CC and 3 new padding bytes (+4).
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x23CC),
    InsertU8(0x23CC, 0),
    InsertZero(0x23CD, 3),
    Carry(0x23CC, 0x23D0, 14620 - 0x23CC),
};

constexpr LayoutStep kStep{.row = 8,
                           .olderVersion = 0x4181,
                           .newerVersion = 0x4182,
                           .olderSize = 14620,
                           .newerSize = 14624,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(008, kStep)
