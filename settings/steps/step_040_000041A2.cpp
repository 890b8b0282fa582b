// Row 40, 0x41A1 -> 0x41A2: the u32 at 0x3964 is removed again; the downgrade writes it back as 100.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3964),
    RestoreU32(0x3964, 100),
    Carry(0x3968, 0x3964, 16076 - 0x3968),
};

constexpr LayoutStep kStep{.row = 40,
                           .olderVersion = 0x41A1,
                           .newerVersion = 0x41A2,
                           .olderSize = 16076,
                           .newerSize = 16072,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(040, kStep)
