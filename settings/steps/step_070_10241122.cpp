// Row 70, 0x10241007 -> 0x10241122: a new u8 6 at 0x31A0 (the syslog level) with 3 padding bytes (+4); 512
// new zero bytes at 0x3878 (+516 from there on); 680 zero bytes appended at 0x47F0.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x31A0),    InsertU8(0x31A0, 6),
    InsertZero(0x31A1, 3),   Carry(0x31A0, 0x31A4, 0x3874 - 0x31A0),
    InsertZero(0x3878, 512), Carry(0x3874, 0x3A78, 17900 - 0x3874),
    InsertZero(0x47F0, 680),
};

constexpr LayoutStep kStep{.row = 70,
                           .olderVersion = 0x10241007,
                           .newerVersion = 0x10241122,
                           .olderSize = 17900,
                           .newerSize = 19096,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(070, kStep)
