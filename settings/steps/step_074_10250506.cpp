// Row 74, 0x10250318 -> 0x10250506 (same size): the four kind values are forced into their allowed lists and
// three option bytes are added. The upgrade is hand-written (restructure_074_10250506.cpp); this description
// accounts for its extents and is the downgrade: each kind value (u32 at 0x0890, 0x08A4, 0x08B8, 0x08CC)
// between 10 and 13 is written as 7, 6, 3 and 3 respectively, other values are carried; the newer u8 at
// 0x2A5D and the two u8 at 0x3D7D and 0x3D7E are dropped; the newer 0x3D7F-0x45D3 go to the older
// 0x3D7D-0x45D1 and the older 0x45D2-0x45D3 are padding; everything else is carried at the same offsets.
#include "settings/layout_step.h"
#include "settings/steps/restructure.h"
#include "settings/steps/step_builders.h"
#include "util/byte_codec.h"

namespace settings::steps {
namespace {

void KindDown(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t fallback) {
  const uint32_t v = util::ReadU32Le(in, 0);
  util::WriteU32Le(out, 0, v >= 10 && v <= 13 ? fallback : v);
}
// Plain functions (not template instances), so that their addresses are constants for the checker.
void KindTo7(std::span<const uint8_t> in, std::span<uint8_t> out) {
  KindDown(in, out, 7);
}
void KindTo6(std::span<const uint8_t> in, std::span<uint8_t> out) {
  KindDown(in, out, 6);
}
void KindTo3(std::span<const uint8_t> in, std::span<uint8_t> out) {
  KindDown(in, out, 3);
}

constexpr StepItem Kind(uint32_t off, SpecialFn down) {
  return Item({off, 4}, {off, 4}, Way{}, Compute(down, off, 4));  // up by hand
}

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x0890),
    Kind(0x0890, KindTo7),
    Keep(0x0894, 16),
    Kind(0x08A4, KindTo6),
    Keep(0x08A8, 16),
    Kind(0x08B8, KindTo3),
    Keep(0x08BC, 16),
    Kind(0x08CC, KindTo3),
    Keep(0x08D0, 1),
    Item({0x08D1, 3}, {0x08D1, 3}, Way{}, CarryFrom(0x08D1)),  // padding
    Keep(0x08D4, 0x2A5D - 0x08D4),
    Unlinked({0x2A5D, 1}, {0x2A5D, 1}),  // the newer u8 0; the older byte is not carried
    Item({0x2A5E, 2}, {0x2A5E, 2}, Way{}, CarryFrom(0x2A5E)),  // padding
    Keep(0x2A60, 0x3D7D - 0x2A60),
    UpByHand(0x3D7D, 2),  // u8 200 and u8 0
    Carry(0x3D7D, 0x3D7F, 0x45D2 - 0x3D7D),
    OlderFrom({0x45D2, 2}, Way{}),  // padding, not carried
    Keep(0x45D4, 19200 - 0x45D4),
};

constexpr LayoutStep kStep{.row = 74,
                           .olderVersion = 0x10250318,
                           .newerVersion = 0x10250506,
                           .olderSize = 19200,
                           .newerSize = 19200,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);
static_assert(kStep.olderSize == kSize10250318 && kStep.newerSize == kSize10250506);

}  // namespace

int Upgrade_074(uint8_t* newer, uint8_t* older) {
  return Upgrade10250506(newer, older);
}

}  // namespace settings::steps

SETTINGS_STEP_DESCRIPTION(074, kStep)
SETTINGS_STEP_DOWNGRADE(074, kStep)
