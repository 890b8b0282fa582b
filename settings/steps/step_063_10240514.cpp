// Row 63, 0x10240503 -> 0x10240514: the two audio profiles become one. The upgrade is hand-written
// (restructure_063_10240514.cpp); this description accounts for its extents and is the downgrade:
//   - the older profile 1 is the newer profile with A1 (newer 0x3AA8) as its first value; the older profile 2
//     is a copy of it with A2 (newer 0x3AB0); their levels come from the newer level L (0x0410), d = L2
//     (0x3AAC) and e = L1 (0x3AB4): equal d and e give R(e) to both; e < d gives L to profile 1 and R(e) to
//     profile 2; e > d gives L to profile 2 and R(d) to profile 1;
//   - the newer code (0x3B24) splits into the older code and rate (0x3F20, 0x3F24): 3, 4, 5 give 0, 1, 2 at
//     16000, any other code stays itself at 8000;
//   - the newer levels 0x3AB8-0x3AC3 and the u32 at 0x3B28 are dropped.
// R(x) = 0 when x or L is 0, else r = x / 15 * L in double precision, its integer part (truncated towards
// zero) plus 1 when the fraction is above 0.5 (never for a negative r), at most 15 and at least INT32_MIN.
#include <cmath>
#include <limits>

#include "settings/layout_step.h"
#include "settings/steps/restructure.h"
#include "settings/steps/step_builders.h"
#include "util/byte_codec.h"

namespace settings::steps {
namespace {

// Window of the level conversions: newer 0x0410 (L) to 0x3AB8, through d at 0x3AAC and e at 0x3AB4.
constexpr uint32_t kLevelWindow = 0x0410;
constexpr uint32_t kLevelWindowLen = 0x3AB8 - kLevelWindow;
constexpr uint32_t kD = 0x3AAC - kLevelWindow;
constexpr uint32_t kE = 0x3AB4 - kLevelWindow;

int32_t ScaleLevel(int32_t x, int32_t level) {
  if (x == 0 || level == 0)
    return 0;
  const double r = static_cast<double>(x) / 15.0 * static_cast<double>(level);
  double whole = std::trunc(r);
  if (r > 0 && r - whole > 0.5)
    whole += 1;
  if (whole > 15)
    return 15;
  if (whole < static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(whole);
}

void Level1(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const int32_t level = util::ReadI32Le(in, 0), d = util::ReadI32Le(in, kD), e = util::ReadI32Le(in, kE);
  util::WriteI32Le(out, 0, d == e ? ScaleLevel(e, level) : e < d ? level : ScaleLevel(d, level));
}

void Level2(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const int32_t level = util::ReadI32Le(in, 0), d = util::ReadI32Le(in, kD), e = util::ReadI32Le(in, kE);
  util::WriteI32Le(out, 0, d == e || e < d ? ScaleLevel(e, level) : level);
}

void CodeAndRate(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const uint32_t code = util::ReadU32Le(in, 0);
  const bool wide = code >= 3 && code <= 5;
  util::WriteU32Le(out, 0, wide ? code - 3 : code);
  util::WriteU32Le(out, 4, wide ? 16000 : 8000);
}

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x040C),
    // Older profile 1 (0x040C, 0x418 bytes with its padding).
    OlderFrom({0x040C, 4}, CarryFrom(0x3AA8)),
    OlderFrom({0x0410, 4}, Compute(Level1, kLevelWindow, kLevelWindowLen)),
    OlderFrom({0x0414, 0x410}, CarryFrom(0x0414)),
    UpByHand(0x040C, 0x418),  // the kept profile and its padding
    Keep(0x0824, 0x3AA8 - 0x0824),
    // Older profile 2 (0x3AA8), a copy of profile 1 with its own A and level.
    OlderFrom({0x3AA8, 4}, CarryFrom(0x3AB0)),
    OlderFrom({0x3AAC, 4}, Compute(Level2, kLevelWindow, kLevelWindowLen)),
    OlderFrom({0x3AB0, 0x410}, CarryFrom(0x0414)),
    UpByHand(0x3AA8, 28),  // the seven levels
    Carry(0x3EC0, 0x3AC4, 0x3F20 - 0x3EC0),
    OlderFrom({0x3F20, 8}, Compute(CodeAndRate, 0x3B24, 4)),
    UpByHand(0x3B24, 8),  // the code and the fixed 15
    Carry(0x3F28, 0x3B2C, 0x3F4A - 0x3F28),
    Unlinked({0x3F4A, 2}, {0x3B4E, 2}),  // padding both sides
    Carry(0x3F4C, 0x3B50, 16600 - 0x3F4C),
};

constexpr LayoutStep kStep{.row = 63,
                           .olderVersion = 0x10240503,
                           .newerVersion = 0x10240514,
                           .olderSize = 16600,
                           .newerSize = 15580,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);
static_assert(kStep.olderSize == kSize10240503 && kStep.newerSize == kSize10240514);

}  // namespace

int Upgrade_063(uint8_t* newer, uint8_t* older) {
  return Upgrade10240514(newer, older);
}

}  // namespace settings::steps

SETTINGS_STEP_DESCRIPTION(063, kStep)
SETTINGS_STEP_DOWNGRADE(063, kStep)
