// Row 49, 0x10230207 -> 0x10230327: 100 new bytes at 0x3A0E hold a copy of the older bytes 0x3A0E-0x3A71;
// the older bytes from 0x3A0E on (starting with their 2 padding bytes) follow 100 bytes on. The downgrade
// drops the copy.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3A0E),
    Duplicate(0x3A0E, 0x3A0E, 100),
    Carry(0x3A0E, 0x3A72, 16460 - 0x3A0E),
};

constexpr LayoutStep kStep{.row = 49,
                           .olderVersion = 0x10230207,
                           .newerVersion = 0x10230327,
                           .olderSize = 16460,
                           .newerSize = 16560,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(049, kStep)
