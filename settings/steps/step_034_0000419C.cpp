// Row 34, 0x419B -> 0x419C: the layout is unchanged.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 16100),
};

constexpr LayoutStep kStep{.row = 34,
                           .olderVersion = 0x419B,
                           .newerVersion = 0x419C,
                           .olderSize = 16100,
                           .newerSize = 16100,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(034, kStep)
