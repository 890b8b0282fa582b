// Row 59, 0x10231123 -> 0x10231221: a new u8 at 0x28C5 that is 1 when the 64-byte text at 0x287E is empty;
// the older 0x28C5-0x28C7 follow at 0x28C6-0x28C8 and the older bytes from 0x28C8 on 4 bytes on; a new u32
// 1000 and u32 5 at 0x3A90 (+12 from the older 0x3A8C on). Down: when the flag is set, the text comes back
// empty (its first byte 0, the rest carried).
#include <cstring>

#include "settings/layout_step.h"
#include "settings/steps/step_builders.h"

namespace settings::steps {
namespace {

constexpr uint32_t kText = 0x287E;
constexpr uint32_t kTextBytes = 64;
constexpr uint32_t kFlag = 0x28C5;  // newer layout

void EmptyTextFlag(std::span<const uint8_t> in, std::span<uint8_t> out) {
  out[0] = in[0] == 0 ? 1 : 0;
}

// Window: the newer text through the flag.
void TextUnlessFlagged(std::span<const uint8_t> in, std::span<uint8_t> out) {
  std::memcpy(out.data(), in.data(), out.size());
  if (in[kFlag - kText] != 0)
    out[0] = 0;
}

constexpr StepItem kItems[] = {
    Keep(0x0000, kText),
    Item({kText, kTextBytes}, {kText, kTextBytes}, CarryFrom(kText),
         Compute(TextUnlessFlagged, kText, kFlag + 1 - kText)),
    Keep(0x28BE, kFlag - 0x28BE),
    NewerFrom({kFlag, 1}, Compute(EmptyTextFlag, kText, kTextBytes)),
    Carry(0x28C5, 0x28C6, 3),
    InsertZero(0x28C9, 3),
    Carry(0x28C8, 0x28CC, 0x3A8C - 0x28C8),
    InsertU32(0x3A90, 1000),
    InsertU32(0x3A94, 5),
    Carry(0x3A8C, 0x3A98, 16572 - 0x3A8C),
};

constexpr LayoutStep kStep{.row = 59,
                           .olderVersion = 0x10231123,
                           .newerVersion = 0x10231221,
                           .olderSize = 16572,
                           .newerSize = 16584,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(059, kStep)
