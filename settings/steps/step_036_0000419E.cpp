// Row 36, 0x419D -> 0x419E: plain copy up; down, the u8 at 0x3974 becomes 1 when it is 1, else 0.
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

void OneOrZero(std::span<const uint8_t> in, std::span<uint8_t> out) {
  out[0] = in[0] == 1 ? 1 : 0;
}

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3974),
    StepItem{.older = {0x3974, 1},
             .newer = {0x3974, 1},
             .up = CarryFrom(0x3974),
             .down = Compute(OneOrZero, 0x3974, 1)},
    Keep(0x3975, 16088 - 0x3975),
};

constexpr LayoutStep kStep{.row = 36,
                           .olderVersion = 0x419D,
                           .newerVersion = 0x419E,
                           .olderSize = 16088,
                           .newerSize = 16088,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(036, kStep)
