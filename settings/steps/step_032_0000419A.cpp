// Row 32, 0x4199 -> 0x419A: the four u16 at 0x3E81 (unaligned) get new defaults. Down: plain copy.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3E81),
    OverwriteU16(0x3E81, 0x3E81, 1022),
    OverwriteU16(0x3E83, 0x3E83, 2214),
    OverwriteU16(0x3E85, 0x3E85, 2725),
    OverwriteU16(0x3E87, 0x3E87, 1874),
    Keep(0x3E89, 16100 - 0x3E89),
};

constexpr LayoutStep kStep{.row = 32,
                           .olderVersion = 0x4199,
                           .newerVersion = 0x419A,
                           .olderSize = 16100,
                           .newerSize = 16100,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(032, kStep)
