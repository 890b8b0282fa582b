// Row 67, 0x10240723 -> 0x10240906: a new u8 0 in the padding at 0x28C9; a new block of 32 bytes at 0x43A0
// (two u8, the date range 2024-04-12 to 2025-04-12 in seconds since 1970, two u32, two u8 and seven flags).
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x28C9),
    SetU8(0x28C9, 0),
    Keep(0x28CA, 0x43A0 - 0x28CA),
    InsertU8(0x43A0, 0),
    InsertU8(0x43A1, 1),
    InsertZero(0x43A2, 2),
    InsertU32(0x43A4, 1712880000),
    InsertU32(0x43A8, 1744416000),
    InsertU32(0x43AC, 0),
    InsertU32(0x43B0, 0),
    InsertU8(0x43B4, 0),
    InsertU8(0x43B5, 0),
    Insert(0x43B6, 7, Bytes(1, 1, 1, 1, 1, 1, 1)),
    InsertZero(0x43BD, 3),
    Carry(0x43A0, 0x43C0, 17704 - 0x43A0),
};

constexpr LayoutStep kStep{.row = 67,
                           .olderVersion = 0x10240723,
                           .newerVersion = 0x10240906,
                           .olderSize = 17704,
                           .newerSize = 17736,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(067, kStep)
