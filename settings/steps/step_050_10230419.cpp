// Row 50, 0x10230327 -> 0x10230419 (same size): the 513-byte text at 0x0000 is emptied (first byte 0, the
// rest carried) when it is exactly "undef"; the downgrade is a plain copy.
#include <cstring>

#include "settings/layout_step.h"
#include "settings/steps/step_builders.h"
#include "util/text_copy.h"

namespace settings::steps {
namespace {

void EmptyUndef(std::span<const uint8_t> in, std::span<uint8_t> out) {
  std::memcpy(out.data(), in.data(), out.size());
  if (util::ReadField(in) == "undef")
    out[0] = 0;
}

constexpr StepItem kItems[] = {
    Item({0x0000, 513}, {0x0000, 513}, Compute(EmptyUndef, 0x0000, 513), CarryFrom(0x0000)),
    Keep(513, 16560 - 513),
};

constexpr LayoutStep kStep{.row = 50,
                           .olderVersion = 0x10230327,
                           .newerVersion = 0x10230419,
                           .olderSize = 16560,
                           .newerSize = 16560,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(050, kStep)
