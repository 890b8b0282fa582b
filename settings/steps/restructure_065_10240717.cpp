// Upgrade 0x10240606 (15588 bytes) -> 0x10240717 (17700 bytes); the downgrade is step_065's description.
//
// The older layout holds a number range: the first number F (u16 at 0x3B31, unaligned) and the last number
// (u16 at 0x3B33), behind the range mode (u8 at 0x3B30); the table mode M is the u8 at 0x3B4F. The newer
// layout holds the number tables built from F and M instead: eight 10x10 blocks of u16 at 0x3B52 and one
// 15x17 table of u16 at 0x4192.

#include <cstdint>

#include "settings/steps/restructure.h"
#include "settings/steps/restructure_util.h"
#include "util/byte_codec.h"

namespace settings::steps {

namespace {

constexpr size_t kOldFirst = 0x3B31;
constexpr size_t kTableMode = 0x3B4F;  // same offset in both layouts
constexpr size_t kBlocks = 0x3B52;     // 8 x 100 u16
constexpr size_t kBlockBytes = 200;
constexpr size_t kWideTable = 0x4192;  // 255 u16

// How many 10x10 blocks a table mode fills.
int FilledBlocks(uint8_t mode) {
  switch (mode) {
    case 1:
    case 4:
    case 6:
      return 1;
    case 2:
      return 3;
    case 3:
    case 7:
      return 5;
    default:
      return 8;
  }
}

}  // namespace

int Upgrade10240717(uint8_t* newer, uint8_t* older) {
  std::span<uint8_t> out(newer, kSize10240717);
  std::span<const uint8_t> in(older, kSize10240606);
  ZeroFill(out);

  CopyRange(out, 0x0000, 0x3AC5, in, 0x0000);
  util::WriteU8(out, 0x3AC5, 63);  // 0x3AC6..0x3AC8 are zero values, 0x3AC9..0x3ACB padding
  CopyRange(out, 0x3ACC, 0x3B35, in, 0x3AC8);
  CopyRange(out, 0x3B35, kBlocks, in, 0x3B35);

  // Table values are 16-bit and wrap.
  const uint16_t first = util::ReadU16Le(in, kOldFirst);
  const int filled = FilledBlocks(util::ReadU8(in, kTableMode));
  for (int k = 0; k < filled; ++k) {
    const size_t block = kBlocks + kBlockBytes * k;
    const uint16_t base = static_cast<uint16_t>(first - 1 + 100 * k);
    for (int i = 0; i < 10; ++i) {
      for (int j = 0; j < 10; ++j) {
        util::WriteU16Le(out, block + 2 * (10 * i + j), static_cast<uint16_t>(base + 10 * j + i));
      }
    }
    util::WriteU16Le(out, block, static_cast<uint16_t>(base + 100));
  }
  for (int i = 0; i < 15; ++i) {
    for (int j = 0; j < 17; ++j) {
      util::WriteU16Le(out, kWideTable + 2 * (17 * i + j), static_cast<uint16_t>(first + 15 * j + i));
    }
  }

  CopyRange(out, 0x4394, kSize10240717, in, 0x3B54);
  return 1;
}

}  // namespace settings::steps
