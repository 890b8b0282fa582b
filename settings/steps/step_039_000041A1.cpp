// Row 39, 0x41A0 -> 0x41A1: a new u32 100 at 0x3964, everything after it 4 bytes further on.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3964),
    InsertU32(0x3964, 100),
    Carry(0x3964, 0x3968, 16072 - 0x3964),
};

constexpr LayoutStep kStep{.row = 39,
                           .olderVersion = 0x41A0,
                           .newerVersion = 0x41A1,
                           .olderSize = 16072,
                           .newerSize = 16076,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(039, kStep)
