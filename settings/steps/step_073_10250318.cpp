// Row 73, 0x10250214 -> 0x10250318:
//   - the u8 at 0x28BB moves to 0x4ABE and the older 0x28BC-0x28C4 follow one byte earlier; the older
//     padding 0x28C5-0x28C7 has no place and the older bytes from 0x28C8 on follow 4 bytes earlier, up to the
//     three port numbers, which land at 0x4784, 0x4786 and 0x4788;
//   - a new u16 161 at 0x478A; the older padding 0x478E-0x478F has no place and the older 0x4790-0x4AA1
//     follow at 0x478C-0x4A9D;
//   - the end block is rebuilt: 3 padding bytes, the older u8 at 0x4AA3 and i32 at 0x4AA4 at 0x4AA1 and
//     0x4AA2, 3 padding bytes, u8 0 at 0x4AA9, 3 padding bytes, u8 0 at 0x4AAD, the older i32 at 0x4AA4
//     again at 0x4AAE, 6 padding bytes, five u8 1, u8 0, the moved u8 at 0x4ABE, u8 0 and an empty text of
//     64 bytes at 0x4AC0. The older u8 at 0x4AA2, 0x4AAB and 0x4AAC have no place.
// Down: the inverse; the older i32 at 0x4AA4 comes from the first copy (0x4AA2), and the older u8 at 0x4AA2,
// 0x4AAB and 0x4AAC are written as 0.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x28BB),
    Carry(0x28BB, 0x4ABE, 1),
    Carry(0x28BC, 0x28BB, 0x28C5 - 0x28BC),
    Remove(0x28C5, 3),
    Carry(0x28C8, 0x28C4, 0x478E - 0x28C8),  // through the three port numbers
    InsertU16(0x478A, 161),
    Remove(0x478E, 2),
    Carry(0x4790, 0x478C, 0x4AA2 - 0x4790),
    InsertZero(0x4A9E, 3),
    Remove(0x4AA2, 1),
    Carry(0x4AA3, 0x4AA1, 1),
    Carry(0x4AA4, 0x4AA2, 4),
    InsertZero(0x4AA6, 3),
    InsertU8(0x4AA9, 0),
    InsertZero(0x4AAA, 3),
    InsertU8(0x4AAD, 0),
    Duplicate(0x4AA4, 0x4AAE, 4),
    InsertZero(0x4AB2, 6),
    Insert(0x4AB8, 5, Bytes(1, 1, 1, 1, 1)),
    InsertU8(0x4ABD, 0),
    InsertU8(0x4ABF, 0),
    InsertZero(0x4AC0, 64),  // empty text
    Remove(0x4AA8, 8),       // padding, the u8 at 0x4AAB and 0x4AAC, padding
};

constexpr LayoutStep kStep{.row = 73,
                           .olderVersion = 0x10250214,
                           .newerVersion = 0x10250318,
                           .olderSize = 19120,
                           .newerSize = 19200,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(073, kStep)
