// Row 28, 0x4195 -> 0x4196: the 256-byte maker-name text at 0x383C is removed; down it comes back empty.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x383C),
    Remove(0x383C, 256),
    Carry(0x393C, 0x383C, 16352 - 0x393C),
};

constexpr LayoutStep kStep{.row = 28,
                           .olderVersion = 0x4195,
                           .newerVersion = 0x4196,
                           .olderSize = 16352,
                           .newerSize = 16096,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(028, kStep)
