// Row 24, 0x4191 -> 0x4192: u32 0 (unaligned) behind the flag of each of the three entries, at the newer
// 0x086B, 0x087F and 0x0893; the 3 padding bytes behind each are the older record's, carried. Down, the older
// u32 at 0x085A and at 0x088E are not carried back (0).
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x085A),
    CarryNotBack(0x085A, 0x085A, 4),
    Keep(0x085E, 0x086B - 0x085E),
    InsertU32(0x086B, 0),
    Carry(0x086B, 0x086F, 0x087B - 0x086B),
    InsertU32(0x087F, 0),
    Carry(0x087B, 0x0883, 0x088B - 0x087B),
    InsertU32(0x0893, 0),
    Carry(0x088B, 0x0897, 0x088E - 0x088B),
    CarryNotBack(0x088E, 0x089A, 4),
    Carry(0x0892, 0x089E, 16308 - 0x0892),
};

constexpr LayoutStep kStep{.row = 24,
                           .olderVersion = 0x4191,
                           .newerVersion = 0x4192,
                           .olderSize = 16308,
                           .newerSize = 16320,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(024, kStep)
