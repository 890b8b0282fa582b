// Row 26, 0x4193 -> 0x4194: the u32 at 0x273A and the two u32 at 0x284F-0x2856 are removed (-12 in all); the
// padding byte behind them is carried (to 0x284B). The upgrade ends by filling the process-wide correction
// slot from the older record. Down, the removed fields come back as 10800, 27000 and 77400.
#include "settings/data_migrations.h"
#include "settings/layout_step.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x273A),      RestoreU32(0x273A, 10800), Carry(0x273E, 0x273A, 0x284F - 0x273E),
    RestoreU32(0x284F, 27000), RestoreU32(0x2853, 77400), Carry(0x2857, 0x284B, 16308 - 0x2857),
};

constexpr LayoutStep kStep{.row = 26,
                           .olderVersion = 0x4193,
                           .newerVersion = 0x4194,
                           .olderSize = 16308,
                           .newerSize = 16296,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP_DESCRIPTION(026, kStep)
SETTINGS_STEP_DOWNGRADE(026, kStep)

namespace settings::steps {

int Upgrade_026(uint8_t* newer, uint8_t* older) {
  UpgradeWith(kStep, newer, older);
  return Correction_Settings_V00004194(older);
}

}  // namespace settings::steps
