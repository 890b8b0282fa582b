// Row 69, 0x10241004 -> 0x10241007: structure A is packed from 56 into 52 bytes and its u32 at +50 becomes a
// byte (value / 20, at most 90) at 0x4584 / 0x4585; the model text is re-encoded from 65 bytes (32
// characters) into 129 bytes (64 characters); two port numbers and five option bytes are added. Both
// converters are hand-written (restructure_069_10241007.cpp); this description accounts for their extents.
#include "settings/layout_step.h"
#include "settings/steps/restructure.h"
#include "settings/steps/step_builders.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x085A),
    DownByHand(0x085A, 6),  // scaled value of the first structure and 2 padding bytes
    UpByHand(0x085A, 2),    // padding
    Carry(0x0860, 0x085C, 0x0892 - 0x0860),
    DownByHand(0x0892, 6),  // scaled value of the second structure and 2 padding bytes
    UpByHand(0x088E, 2),    // padding
    Carry(0x0898, 0x0890, 0x08DA - 0x0898),
    Unlinked({0x08DA, 2}, {0x08D2, 2}),  // padding both sides
    Carry(0x08DC, 0x08D4, 0x3AD6 - 0x08DC),
    DownByHand(0x3AD6, 66),  // model text of 65 bytes and its padding byte
    UpByHand(0x3ACE, 130),   // model text of 129 bytes and its padding byte
    Carry(0x3B18, 0x3B50, 0x3B26 - 0x3B18),
    Unlinked({0x3B26, 2}, {0x3B5E, 2}),  // padding both sides
    Carry(0x3B28, 0x3B60, 0x4546 - 0x3B28),
    OlderFrom({0x4546, 2}, Way{}),      // padding
    UpByHand(0x457E, 0x45EC - 0x457E),  // ports, scaled bytes, options and 97 reserved bytes
};

constexpr LayoutStep kStep{.row = 69,
                           .olderVersion = 0x10241004,
                           .newerVersion = 0x10241007,
                           .olderSize = 17736,
                           .newerSize = 17900,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);
static_assert(kStep.olderSize == kSize10241004 && kStep.newerSize == kSize10241007);

}  // namespace

int Upgrade_069(uint8_t* newer, uint8_t* older) {
  return Upgrade10241007(newer, older);
}
int Downgrade_069(uint8_t* newer, uint8_t* older) {
  return Downgrade10241007(newer, older);
}

}  // namespace settings::steps

SETTINGS_STEP_DESCRIPTION(069, kStep)
