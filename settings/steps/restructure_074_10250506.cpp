// Upgrade 0x10250318 -> 0x10250506, both 19200 bytes; the downgrade is step_074's description.
//
// Four kind values stand at 0x0890, 0x08A4 and 0x08B8 (each the first i32 of a 20-byte entry) and at 0x08CC;
// the u8 at 0x08D0 chooses which lists of values they may take. The newer layout also gains a u8 at 0x2A5D
// and two u8 at 0x3D7D, which move the older bytes from 0x3D7D on two bytes further.

#include <algorithm>
#include <cstdint>
#include <span>

#include "settings/steps/restructure.h"
#include "settings/steps/restructure_util.h"
#include "util/byte_codec.h"

namespace settings::steps {

namespace {

constexpr size_t kKinds[4] = {0x0890, 0x08A4, 0x08B8, 0x08CC};
constexpr size_t kKindSelector = 0x08D0;

constexpr int32_t kListA[] = {1, 3, 8, 4, 5, 11, 12};
constexpr int32_t kListAShort[] = {1, 3, 8, 4, 5};
constexpr int32_t kListB[] = {1, 8, 4, 5, 2, 6, 10, 7, 9};
constexpr int32_t kListBShort[] = {1, 8, 4, 5, 2, 6, 10, 7};

struct KindRule {
  std::span<const int32_t> allowed;
  int32_t fallback;
};

// [selector set][kind index]; an empty list admits nothing.
constexpr KindRule kRulesSelected[4] = {{kListA, 12}, {kListAShort, 5}, {{}, 3}, {kListA, 3}};
constexpr KindRule kRulesCleared[4] = {{kListB, 7}, {kListBShort, 6}, {{}, 3}, {kListB, 2}};

}  // namespace

int Upgrade10250506(uint8_t* newer, uint8_t* older) {
  std::span<uint8_t> out(newer, kSize10250506);
  std::span<const uint8_t> in(older, kSize10250318);
  ZeroFill(out);

  CopyRange(out, 0x0000, 0x0890, in, 0x0000);
  CopyRange(out, 0x0894, 0x08A4, in, 0x0894);
  CopyRange(out, 0x08A8, 0x08B8, in, 0x08A8);
  CopyRange(out, 0x08BC, 0x08CC, in, 0x08BC);
  CopyRange(out, kKindSelector, kKindSelector + 1, in, kKindSelector);

  const KindRule* rules = util::ReadU8(in, kKindSelector) != 0 ? kRulesSelected : kRulesCleared;
  for (size_t k = 0; k < 4; ++k) {
    const int32_t v = util::ReadI32Le(in, kKinds[k]);
    const bool allowed =
        std::find(rules[k].allowed.begin(), rules[k].allowed.end(), v) != rules[k].allowed.end();
    util::WriteI32Le(out, kKinds[k], allowed ? v : rules[k].fallback);
  }

  CopyRange(out, 0x08D4, 0x2A5D, in, 0x08D4);  // new u8 0 at 0x2A5D, 0x2A5E..0x2A5F padding
  CopyRange(out, 0x2A60, 0x3D7D, in, 0x2A60);
  util::WriteU8(out, 0x3D7D, 200);  // and 0 at 0x3D7E
  CopyRange(out, 0x3D7F, 0x45D4, in, 0x3D7D);
  CopyRange(out, 0x45D4, kSize10250506, in, 0x45D4);
  return 1;
}

}  // namespace settings::steps
