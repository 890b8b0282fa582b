// Row 33, 0x419A -> 0x419B: both structures A (0x0828 and 0x0860, 56 bytes each) convert their first five
// words. Up: +0 = +0 x 5 / 60 (32-bit product, wrapping, then truncated); +8 at least 5; the u8 at +12
// becomes a u32 holding it XOR 1; the unaligned u32 at +13 moves to +16. Down: +0 = +0 x 60 / 5; +8 carried;
// +12 is 1 when the u32 is 0, else 0; +13 = +16; +17..+19 are 0.
#include "settings/layout_step.h"
#include "util/byte_codec.h"

namespace settings::steps {
namespace {

void PeriodUp(std::span<const uint8_t> in, std::span<uint8_t> out) {
  util::WriteU32Le(out, 0, util::ReadU32Le(in, 0) * 5u / 60u);
}
void PeriodDown(std::span<const uint8_t> in, std::span<uint8_t> out) {
  util::WriteU32Le(out, 0, util::ReadU32Le(in, 0) * 60u / 5u);
}
void AtLeastFive(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const uint32_t v = util::ReadU32Le(in, 0);
  util::WriteU32Le(out, 0, v < 5u ? 5u : v);
}
// Older: u8 flag at +0, unaligned u32 at +1, 3 padding bytes. Newer: u32 inverted flag at +0, u32 at +4.
void FlagAndValueUp(std::span<const uint8_t> in, std::span<uint8_t> out) {
  util::WriteU32Le(out, 0, static_cast<uint32_t>(in[0] ^ 1u));
  util::WriteU32Le(out, 4, util::ReadU32Le(in, 1));
}
void FlagAndValueDown(std::span<const uint8_t> in, std::span<uint8_t> out) {
  out[0] = util::ReadU32Le(in, 0) == 0 ? 1 : 0;
  util::WriteU32Le(out, 1, util::ReadU32Le(in, 4));
}

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x0828),
    Convert(0x0828, 4, 0x0828, 4, PeriodUp, PeriodDown),
    Keep(0x082C, 4),
    StepItem{.older = {0x0830, 4},
             .newer = {0x0830, 4},
             .up = Compute(AtLeastFive, 0x0830, 4),
             .down = CarryFrom(0x0830)},
    Convert(0x0834, 8, 0x0834, 8, FlagAndValueUp, FlagAndValueDown),
    Keep(0x083C, 36),
    Convert(0x0860, 4, 0x0860, 4, PeriodUp, PeriodDown),
    Keep(0x0864, 4),
    StepItem{.older = {0x0868, 4},
             .newer = {0x0868, 4},
             .up = Compute(AtLeastFive, 0x0868, 4),
             .down = CarryFrom(0x0868)},
    Convert(0x086C, 8, 0x086C, 8, FlagAndValueUp, FlagAndValueDown),
    Keep(0x0874, 16100 - 0x0874),
};

constexpr LayoutStep kStep{.row = 33,
                           .olderVersion = 0x419A,
                           .newerVersion = 0x419B,
                           .olderSize = 16100,
                           .newerSize = 16100,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(033, kStep)
