// Row 54, 0x10230622 -> 0x10230629 (same size): the u8 at 0x28C6 is no longer carried (padding), and the
// downgrade writes it as 0.
#include "settings/layout_step.h"
#include "settings/steps/step_builders.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x28C6),
    Unlinked({0x28C6, 1}, {0x28C6, 1}),  // neither way carries it
    Keep(0x28C7, 16564 - 0x28C7),
};

constexpr LayoutStep kStep{.row = 54,
                           .olderVersion = 0x10230622,
                           .newerVersion = 0x10230629,
                           .olderSize = 16564,
                           .newerSize = 16564,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(054, kStep)
