// Row 27, 0x4194 -> 0x4195: structure A (0x0828, 54 bytes) gets 2 padding bytes and a second structure A
// behind it (0x0860), filled from the first field by field, so its padding is 0 whatever the first's holds.
// The three entries and the fourth kind move from 0x085E to 0x0898; the older 2 padding bytes at 0x089E have
// no place; the older bytes from 0x08A0 on follow at 0x08D8. Down, the second structure is dropped.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x085E),
    InsertZero(0x085E, 2),
    // second structure A: the fields of the first (+0..+16, +20..+24, +28..+46, +50..+53), padding 0
    Duplicate(0x0828, 0x0860, 17),
    InsertZero(0x0871, 3),
    Duplicate(0x083C, 0x0874, 5),
    InsertZero(0x0879, 3),
    Duplicate(0x0844, 0x087C, 19),
    InsertZero(0x088F, 3),
    Duplicate(0x085A, 0x0892, 4),
    InsertZero(0x0896, 2),
    Carry(0x085E, 0x0898, 64),
    Remove(0x089E, 2),
    Carry(0x08A0, 0x08D8, 16296 - 0x08A0),
};

constexpr LayoutStep kStep{.row = 27,
                           .olderVersion = 0x4194,
                           .newerVersion = 0x4195,
                           .olderSize = 16296,
                           .newerSize = 16352,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(027, kStep)
