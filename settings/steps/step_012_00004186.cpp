// Row 12, 0x4185 -> 0x4186: script slot 5 (1536 bytes) at 0x2080 with its default script.
#include "settings/layout_step.h"
#include "settings/steps/default_texts.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x2080),
    InsertText(0x2080, 1536, defaults::kScriptSlot5),
    Carry(0x2080, 0x2680, 14640 - 0x2080),
};

constexpr LayoutStep kStep{.row = 12,
                           .olderVersion = 0x4185,
                           .newerVersion = 0x4186,
                           .olderSize = 14640,
                           .newerSize = 16176,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(012, kStep)
