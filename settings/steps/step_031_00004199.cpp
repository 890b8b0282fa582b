// Row 31, 0x4198 -> 0x4199: the model text at 0x3E2A shrinks from 66 to 64 bytes (cut to 63) and 2 padding
// bytes; the u32 behind it (0x3E6C) is written as 0 both ways; u8 1 at 0x3E70 and u8 0 at 0x3E71, then 2 new
// padding bytes.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3E2A),  Text(0x3E2A, 66, 0x3E2A, 64),
    InsertZero(0x3E6A, 2), OverwriteNotBack(0x3E6C, 0x3E6C, 4, 0),
    InsertU8(0x3E70, 1),   InsertU8(0x3E71, 0),
    InsertZero(0x3E72, 2), Carry(0x3E70, 0x3E74, 16096 - 0x3E70),
};

constexpr LayoutStep kStep{.row = 31,
                           .olderVersion = 0x4198,
                           .newerVersion = 0x4199,
                           .olderSize = 16096,
                           .newerSize = 16100,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(031, kStep)
