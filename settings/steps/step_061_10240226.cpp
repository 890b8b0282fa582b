// Row 61, 0x10240130 -> 0x10240226: a new u8 0 at 0x2A5C with 3 padding bytes (+4); the older u32 at 0x3F04
// is carried to both 0x3F08 and 0x3F0C; the older 0x3F08-0x3F0F follow at 0x3F10; a new u32 0 at 0x3F18
// (+12 from there on). Down: the older u32 at 0x3F04 is the common value of the two copies, 0 when they
// differ.
#include <cstring>

#include "settings/layout_step.h"
#include "util/byte_codec.h"

namespace settings::steps {
namespace {

void Twice(std::span<const uint8_t> in, std::span<uint8_t> out) {
  std::memcpy(out.data(), in.data(), 4);
  std::memcpy(out.data() + 4, in.data(), 4);
}

void CommonOrZero(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const uint32_t a = util::ReadU32Le(in, 0);
  util::WriteU32Le(out, 0, a == util::ReadU32Le(in, 4) ? a : 0);
}

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x2A5C),
    InsertU8(0x2A5C, 0),
    InsertZero(0x2A5D, 3),
    Carry(0x2A5C, 0x2A60, 0x3F04 - 0x2A5C),
    Convert(0x3F04, 4, 0x3F08, 8, Twice, CommonOrZero),
    Carry(0x3F08, 0x3F10, 8),
    InsertU32(0x3F18, 0),
    Carry(0x3F10, 0x3F1C, 16584 - 0x3F10),
};

constexpr LayoutStep kStep{.row = 61,
                           .olderVersion = 0x10240130,
                           .newerVersion = 0x10240226,
                           .olderSize = 16584,
                           .newerSize = 16596,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(061, kStep)
