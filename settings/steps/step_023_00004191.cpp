// Row 23, 0x4190 -> 0x4191: the u8 at 0x2843 moves to the end (0x3F70); the two times behind it close up
// (0x2844-0x284B to 0x2843, 0x284B becomes padding); the two u8 at 0x3F6B move one byte on; an empty 67-byte
// text is appended. Only the named fields move: the padding around them is new (zero).
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x2843),          Carry(0x2843, 0x3F70, 1), Carry(0x2844, 0x2843, 8), InsertZero(0x284B, 1),
    Keep(0x284C, 0x3F6B - 0x284C), InsertZero(0x3F6B, 1),    Carry(0x3F6B, 0x3F6C, 2), Remove(0x3F6D, 3),
    InsertZero(0x3F6E, 2),         InsertZero(0x3F71, 67),  // text 67, empty
};

constexpr LayoutStep kStep{.row = 23,
                           .olderVersion = 0x4190,
                           .newerVersion = 0x4191,
                           .olderSize = 16240,
                           .newerSize = 16308,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(023, kStep)
