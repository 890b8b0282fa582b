// Row 71, 0x10241122 -> 0x10241204: new u8 1 at 0x28C2 and 0x2A4F in padding bytes; 16 bytes appended at
// 0x4A98 (four u8, an i32 -76, 3 padding bytes, two u8, 3 padding bytes).
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x28C2),          SetU8(0x28C2, 1),
    Keep(0x28C3, 0x2A4F - 0x28C3), SetU8(0x2A4F, 1),
    Keep(0x2A50, 19096 - 0x2A50),  Insert(0x4A98, 4, Bytes(0, 1, 0, 0)),
    InsertI32(0x4A9C, -76),        InsertZero(0x4AA0, 3),
    InsertU8(0x4AA3, 0),           InsertU8(0x4AA4, 0),
    InsertZero(0x4AA5, 3),
};

constexpr LayoutStep kStep{.row = 71,
                           .olderVersion = 0x10241122,
                           .newerVersion = 0x10241204,
                           .olderSize = 19096,
                           .newerSize = 19112,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(071, kStep)
