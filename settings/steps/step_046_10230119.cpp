// Row 46, 0x10221221 -> 0x10230119 (same size): the u8 at 0x3E0C moves to 0x2884, inverted (XOR 1), with 3
// new padding bytes after it; the older 0x2884-0x3E0B follow 4 bytes on, so the older padding 0x3E0D-0x3E0F
// has no place and from 0x3E10 on the offsets are unchanged.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

void Invert(std::span<const uint8_t> in, std::span<uint8_t> out) {
  out[0] = in[0] ^ 1;
}

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x2884),  Convert(0x3E0C, 1, 0x2884, 1, Invert, Invert),
    InsertZero(0x2885, 3), Carry(0x2884, 0x2888, 0x3E0C - 0x2884),
    Remove(0x3E0D, 3),     Keep(0x3E10, 16396 - 0x3E10),
};

constexpr LayoutStep kStep{.row = 46,
                           .olderVersion = 0x10221221,
                           .newerVersion = 0x10230119,
                           .olderSize = 16396,
                           .newerSize = 16396,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(046, kStep)
