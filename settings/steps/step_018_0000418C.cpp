// Row 18, 0x418B -> 0x418C: u8 0 at 0x3F63 and u8 1 at 0x3F64, in front of the older record's last byte
// (padding), which is carried 4 bytes further on; 2 new padding bytes between.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3F63),  InsertU8(0x3F63, 0),      InsertU8(0x3F64, 1),
    InsertZero(0x3F65, 2), Carry(0x3F63, 0x3F67, 1),
};

constexpr LayoutStep kStep{.row = 18,
                           .olderVersion = 0x418B,
                           .newerVersion = 0x418C,
                           .olderSize = 16228,
                           .newerSize = 16232,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(018, kStep)
