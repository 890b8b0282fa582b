// Row 48, 0x10230127 -> 0x10230207 (same size): the u8 at 0x3E93 (behind the model text) is no longer
// carried and becomes padding; on the way down the older u8 at 0x3E92 is not carried back either (0).
#include "settings/layout_step.h"
#include "settings/steps/step_builders.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3E92),
    CarryNotBack(0x3E92, 0x3E92, 1),
    Unlinked({0x3E93, 1}, {0x3E93, 1}),  // neither way carries it
    Keep(0x3E94, 16460 - 0x3E94),
};

constexpr LayoutStep kStep{.row = 48,
                           .olderVersion = 0x10230127,
                           .newerVersion = 0x10230207,
                           .olderSize = 16460,
                           .newerSize = 16460,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(048, kStep)
