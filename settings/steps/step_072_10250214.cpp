// Row 72, 0x10241204 -> 0x10250214:
//   - the u8 at 0x08D1 is no longer carried (padding);
//   - a new u8 at 0x2729, 1 when the lowest byte of the older u32 at 0x2729 is not 0; the older
//     0x2729-0x28C2 follow one byte on and the older padding byte 0x28C3 is not carried;
//   - a new u8 0 at 0x28C4 with 3 padding bytes (the older bytes from 0x28C4 on follow 4 bytes on), and a new
//     u8 0 at 0x2A54 with 3 padding bytes (the older bytes from 0x2A50 on follow 8 bytes on).
// Down: when any of the four kind values (u32 at 0x0890, 0x08A4, 0x08B8, 0x08CC) lies between 10 and 13,
// all four are written as 7, 6, 3 and 3; otherwise they are carried. The older u8 at 0x28BE is 1 when the
// newer u8 at 0x28BF is 2, else the newer value. Everything else is the inverse.
#include "settings/layout_step.h"
#include "settings/steps/step_builders.h"
#include "util/byte_codec.h"

namespace settings::steps {
namespace {

constexpr uint32_t kKinds = 0x0890;  // window: the four kinds, 20 bytes apart
constexpr uint32_t kKindsLen = 0x08D0 - kKinds;

bool AnyNewKind(std::span<const uint8_t> kinds) {
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t v = util::ReadU32Le(kinds, 20 * k);
    if (v >= 10 && v <= 13)
      return true;
  }
  return false;
}

void KindDown(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t k, uint32_t fallback) {
  util::WriteU32Le(out, 0, AnyNewKind(in) ? fallback : util::ReadU32Le(in, 20 * k));
}
// Plain functions (not template instances), so that their addresses are constants for the checker.
void Kind1Down(std::span<const uint8_t> in, std::span<uint8_t> out) {
  KindDown(in, out, 0, 7);
}
void Kind2Down(std::span<const uint8_t> in, std::span<uint8_t> out) {
  KindDown(in, out, 1, 6);
}
void Kind3Down(std::span<const uint8_t> in, std::span<uint8_t> out) {
  KindDown(in, out, 2, 3);
}
void Kind4Down(std::span<const uint8_t> in, std::span<uint8_t> out) {
  KindDown(in, out, 3, 3);
}

void LowByteFlag(std::span<const uint8_t> in, std::span<uint8_t> out) {
  out[0] = in[0] != 0 ? 1 : 0;
}

void TwoIsOne(std::span<const uint8_t> in, std::span<uint8_t> out) {
  out[0] = in[0] == 2 ? 1 : in[0];
}

constexpr StepItem Kind(uint32_t k, SpecialFn down) {
  const uint32_t off = kKinds + 20 * k;
  return Item({off, 4}, {off, 4}, CarryFrom(off), Compute(down, kKinds, kKindsLen));
}

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x0890),
    Kind(0, Kind1Down),
    Keep(0x0894, 16),
    Kind(1, Kind2Down),
    Keep(0x08A8, 16),
    Kind(2, Kind3Down),
    Keep(0x08BC, 16),
    Kind(3, Kind4Down),
    Keep(0x08D0, 1),
    Unlinked({0x08D1, 1}, {0x08D1, 1}),  // neither way carries it
    Keep(0x08D2, 0x2729 - 0x08D2),
    NewerFrom({0x2729, 1}, Compute(LowByteFlag, 0x2729, 1)),
    Carry(0x2729, 0x272A, 0x28BE - 0x2729),
    Item({0x28BE, 1}, {0x28BF, 1}, CarryFrom(0x28BE), Compute(TwoIsOne, 0x28BF, 1)),
    Carry(0x28BF, 0x28C0, 0x28C3 - 0x28BF),
    Remove(0x28C3, 1),
    InsertU8(0x28C4, 0),
    InsertZero(0x28C5, 3),
    Carry(0x28C4, 0x28C8, 0x2A50 - 0x28C4),
    InsertU8(0x2A54, 0),
    InsertZero(0x2A55, 3),
    Carry(0x2A50, 0x2A58, 19112 - 0x2A50),
};

constexpr LayoutStep kStep{.row = 72,
                           .olderVersion = 0x10241204,
                           .newerVersion = 0x10250214,
                           .olderSize = 19112,
                           .newerSize = 19120,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(072, kStep)
