// Row 65, 0x10240606 -> 0x10240717: the number range becomes the number tables. The upgrade is hand-written
// (restructure_065_10240717.cpp); this description accounts for its extents and is the downgrade, which
// turns the tables back into the range (first number F at the older 0x3B31, last number at 0x3B33):
//   - range mode 2 (the newer u8 at 0x3B34): F is the first entry of the 15x17 table (newer 0x4192) and the
//     last number F + 254;
//   - otherwise, for the table mode M (u8 at 0x3B4F) from 0 to 7, F is entry 10 of the first 10x10 block
//     (newer 0x3B66) and the last number F + 799 (M 0, 5), F + 299 (M 2), F + 499 (M 3, 7) or F + 99 (M 1,
//     4, 6); for M of 8 or more the range is 1 to 100.
// Sums are 16-bit. The newer u8 63 and three zero u8 at 0x3AC5 and the tables are dropped.
#include "settings/layout_step.h"
#include "settings/steps/restructure.h"
#include "settings/steps/step_builders.h"
#include "util/byte_codec.h"

namespace settings::steps {
namespace {

// Window: newer 0x3B34 (range mode) to 0x4194, through M at 0x3B4F, entry 10 at 0x3B66 and 0x4192.
constexpr uint32_t kWindow = 0x3B34;
constexpr uint32_t kWindowLen = 0x4194 - kWindow;

void RangeFromTables(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const uint8_t rangeMode = util::ReadU8(in, 0);
  const uint8_t tableMode = util::ReadU8(in, 0x3B4F - kWindow);
  uint16_t first = 1, span = 99;
  if (rangeMode == 2) {
    first = util::ReadU16Le(in, 0x4192 - kWindow);
    span = 254;
  } else if (tableMode < 8) {
    constexpr uint16_t kSpans[8] = {799, 99, 299, 499, 99, 799, 99, 499};
    first = util::ReadU16Le(in, 0x3B66 - kWindow);
    span = kSpans[tableMode];
  }
  util::WriteU16Le(out, 0, first);
  util::WriteU16Le(out, 2, static_cast<uint16_t>(first + span));
}

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x3AC5),
    UpByHand(0x3AC5, 7),                     // u8 63, three u8 0, 3 padding bytes
    OlderFrom({0x3AC5, 3}, Way{}),           // older padding, not carried
    Carry(0x3AC8, 0x3ACC, 0x3B31 - 0x3AC8),  // through the range mode, to 0x3B34
    OlderFrom({0x3B31, 4}, Compute(RangeFromTables, kWindow, kWindowLen)),
    Keep(0x3B35, 0x3B52 - 0x3B35),      // with M at 0x3B4F
    UpByHand(0x3B52, 0x4394 - 0x3B52),  // the tables and 4 padding bytes
    OlderFrom({0x3B52, 2}, Way{}),      // older padding, not carried
    Carry(0x3B54, 0x4394, 15588 - 0x3B54),
};

constexpr LayoutStep kStep{.row = 65,
                           .olderVersion = 0x10240606,
                           .newerVersion = 0x10240717,
                           .olderSize = 15588,
                           .newerSize = 17700,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);
static_assert(kStep.olderSize == kSize10240606 && kStep.newerSize == kSize10240717);

}  // namespace

int Upgrade_065(uint8_t* newer, uint8_t* older) {
  return Upgrade10240717(newer, older);
}

}  // namespace settings::steps

SETTINGS_STEP_DESCRIPTION(065, kStep)
SETTINGS_STEP_DOWNGRADE(065, kStep)
