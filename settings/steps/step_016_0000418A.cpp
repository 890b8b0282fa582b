// Row 16, 0x4189 -> 0x418A: appended the range mode, the number range (first 0, last 99), four and nine u16
// values and 1 padding byte.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 16196),     InsertU8(0x3F44, 1),     InsertU16(0x3F45, 0),    InsertU16(0x3F47, 99),
    InsertU16(0x3F49, 1082), InsertU16(0x3F4B, 2441), InsertU16(0x3F4D, 3052), InsertU16(0x3F4F, 1664),
    InsertU16(0x3F51, 220),  InsertU16(0x3F53, 220),  InsertU16(0x3F55, 60),   InsertU16(0x3F57, 120),
    InsertU16(0x3F59, 8),    InsertU16(0x3F5B, 300),  InsertU16(0x3F5D, 330),  InsertU16(0x3F5F, 250),
    InsertU16(0x3F61, 250),  InsertZero(0x3F63, 1),
};

constexpr LayoutStep kStep{.row = 16,
                           .olderVersion = 0x4189,
                           .newerVersion = 0x418A,
                           .olderSize = 16196,
                           .newerSize = 16228,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(016, kStep)
