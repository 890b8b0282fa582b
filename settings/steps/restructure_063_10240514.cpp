// Upgrade 0x10240503 (16600 bytes) -> 0x10240514 (15580 bytes); the downgrade is step_063's description.
//
// The older layout holds two audio profiles of 0x416 bytes (A, level B, C, D as i32, a flag, the 1024-byte
// echo-canceller text, an unaligned u32 and a byte), the first at 0x040C and the second at 0x3AA8, and a
// code/rate pair at 0x3F20. The newer layout keeps one profile at 0x040C and, at 0x3AA8, seven levels derived
// from both, and a single code at 0x3B24.

#include <algorithm>
#include <cstdint>

#include "settings/steps/restructure.h"
#include "settings/steps/restructure_util.h"
#include "util/byte_codec.h"

namespace settings::steps {

namespace {

constexpr size_t kProfile1 = 0x040C;     // both layouts
constexpr size_t kOldProfile2 = 0x3AA8;  // older layout
constexpr size_t kProfileBytes = 0x416;  // the profile proper
constexpr size_t kLevelOff = 0x04;       // B within a profile
constexpr size_t kDOff = 0x0C;           // D within a profile
constexpr size_t kLevels = 0x3AA8;       // newer layout: A1, L2, A2, L1, L2, A1, 15
constexpr size_t kOldCode = 0x3F20;
constexpr size_t kOldRate = 0x3F24;
constexpr size_t kNewCode = 0x3B24;
constexpr size_t kNewFixed15 = 0x3B28;

constexpr uint8_t kLevelTable[16] = {15, 12, 10, 7, 6, 4, 3, 3, 2, 2, 1, 1, 1, 1, 1, 0};

// Level of the quieter profile for a difference of levels; differences above 15 use the last entry.
int32_t LevelFor(int64_t difference) {
  return kLevelTable[std::min<int64_t>(difference, 15)];
}

}  // namespace

int Upgrade10240514(uint8_t* newer, uint8_t* older) {
  std::span<uint8_t> out(newer, kSize10240514);
  std::span<const uint8_t> in(older, kSize10240503);
  ZeroFill(out);

  CopyRange(out, 0x0000, kProfile1, in, 0x0000);
  CopyRange(out, 0x0824, 0x3AA8, in, 0x0824);

  const int32_t a1 = util::ReadI32Le(in, kProfile1);
  const int32_t b1 = util::ReadI32Le(in, kProfile1 + kLevelOff);
  const int32_t d1 = util::ReadI32Le(in, kProfile1 + kDOff);
  const int32_t a2 = util::ReadI32Le(in, kOldProfile2);
  const int32_t b2 = util::ReadI32Le(in, kOldProfile2 + kLevelOff);
  const int32_t d2 = util::ReadI32Le(in, kOldProfile2 + kDOff);

  // The second profile wins unless only it is marked unused (D = -1).
  const size_t kept = (d2 == -1 && d1 != -1) ? kProfile1 : kOldProfile2;
  CopyRange(out, kProfile1, kProfile1 + kProfileBytes, in, kept);
  util::WriteI32Le(out, kProfile1, 15);
  util::WriteI32Le(out, kProfile1 + kLevelOff, std::max(b1, b2));

  const int64_t diff = static_cast<int64_t>(b1) - static_cast<int64_t>(b2);
  const int32_t l1 = diff > 0 ? LevelFor(diff) : 15;
  const int32_t l2 = diff < 0 ? LevelFor(-diff) : 15;
  const int32_t levels[7] = {a1, l2, a2, l1, l2, a1, 15};
  for (size_t i = 0; i < 7; ++i)
    util::WriteI32Le(out, kLevels + 4 * i, levels[i]);

  CopyRange(out, 0x3AC4, kNewCode, in, 0x3EC0);

  const uint32_t code = util::ReadU32Le(in, kOldCode);
  uint32_t newCode = code;
  if (util::ReadU32Le(in, kOldRate) != 8000)
    newCode = code <= 2 ? code + 3 : 0;
  util::WriteU32Le(out, kNewCode, newCode);
  util::WriteU32Le(out, kNewFixed15, 15);

  CopyRange(out, 0x3B2C, 0x3B4E, in, 0x3F28);
  CopyRange(out, 0x3B50, kSize10240514, in, 0x3F4C);
  return 1;
}

}  // namespace settings::steps
