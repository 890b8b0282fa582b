// Row 7, 0x4180 -> 0x4181: appended two u8 0, the 66-byte model text "KT-5810" and a u32 0.
#include "settings/layout_step.h"
#include "settings/steps/default_texts.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 14548),  InsertU8(0x38D4, 0),
    InsertU8(0x38D5, 0),  InsertText(0x38D6, 66, defaults::kModelName),
    InsertU32(0x3918, 0),
};

constexpr LayoutStep kStep{.row = 7,
                           .olderVersion = 0x4180,
                           .newerVersion = 0x4181,
                           .olderSize = 14548,
                           .newerSize = 14620,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(007, kStep)
