// Row 56, 0x10230718 -> 0x10230831: new u8 1 at 0x0821, u8 0 at 0x2A5B and u8 1 at 0x3EAD in padding bytes;
// a new u32 0 at 0x3EF8, everything after it 4 bytes on.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x0821),
    SetU8(0x0821, 1),
    Keep(0x0822, 0x2A5B - 0x0822),
    SetU8(0x2A5B, 0),
    Keep(0x2A5C, 0x3EAD - 0x2A5C),
    SetU8(0x3EAD, 1),
    Keep(0x3EAE, 0x3EF8 - 0x3EAE),
    InsertU32(0x3EF8, 0),
    Carry(0x3EF8, 0x3EFC, 16564 - 0x3EF8),
};

constexpr LayoutStep kStep{.row = 56,
                           .olderVersion = 0x10230718,
                           .newerVersion = 0x10230831,
                           .olderSize = 16564,
                           .newerSize = 16568,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(056, kStep)
