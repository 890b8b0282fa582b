// Row 10, 0x4183 -> 0x4184: u32 16000 (unaligned) behind the echo text of each audio profile: at 0x081D and,
// 4 bytes further on, at the newer 0x38D5 (older 0x38D1). The 3 padding bytes that follow each new u32 are
// the older record's padding, carried behind it.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x081D),
    InsertU32(0x081D, 16000),
    Carry(0x081D, 0x0821, 0x38D1 - 0x081D),
    InsertU32(0x38D5, 16000),
    Carry(0x38D1, 0x38D9, 14624 - 0x38D1),
};

constexpr LayoutStep kStep{.row = 10,
                           .olderVersion = 0x4183,
                           .newerVersion = 0x4184,
                           .olderSize = 14624,
                           .newerSize = 14632,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(010, kStep)
