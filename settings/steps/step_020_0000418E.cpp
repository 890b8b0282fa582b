// Row 20, 0x418D -> 0x418E: u32 1 at 0x084E (unaligned).
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x084E),
    InsertU32(0x084E, 1),
    Carry(0x084E, 0x0852, 16228 - 0x084E),
};

constexpr LayoutStep kStep{.row = 20,
                           .olderVersion = 0x418D,
                           .newerVersion = 0x418E,
                           .olderSize = 16228,
                           .newerSize = 16232,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(020, kStep)
