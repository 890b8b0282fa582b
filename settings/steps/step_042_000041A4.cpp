// Row 42, 0x41A3 -> 0x41A4 (same size): script slot 5 (1536 bytes at 0x20D8) no longer holds the old unlock
// script. Up: a slot holding exactly that script is emptied (its first byte set to 0, the rest carried).
// Down: an empty slot gets the script back; the script and its NUL overwrite the first bytes of the slot and
// the rest is carried.
#include <cstring>

#include "settings/layout_step.h"
#include "settings/steps/default_texts.h"
#include "util/text_copy.h"

namespace settings::steps {
namespace {

constexpr uint32_t kSlot5 = 0x20D8;
constexpr uint32_t kSlotBytes = 1536;

void EmptyUnlockScript(std::span<const uint8_t> in, std::span<uint8_t> out) {
  std::memcpy(out.data(), in.data(), out.size());
  if (util::ReadField(in) == defaults::kUnlockScript)
    out[0] = 0;
}

void RestoreUnlockScript(std::span<const uint8_t> in, std::span<uint8_t> out) {
  std::memcpy(out.data(), in.data(), out.size());
  if (in[0] == 0)
    std::memcpy(out.data(), defaults::kUnlockScript, sizeof(defaults::kUnlockScript));
}

constexpr StepItem kItems[] = {
    Keep(0x0000, kSlot5),
    Convert(kSlot5, kSlotBytes, kSlot5, kSlotBytes, EmptyUnlockScript, RestoreUnlockScript),
    Keep(kSlot5 + kSlotBytes, 16072 - (kSlot5 + kSlotBytes)),
};

constexpr LayoutStep kStep{.row = 42,
                           .olderVersion = 0x41A3,
                           .newerVersion = 0x41A4,
                           .olderSize = 16072,
                           .newerSize = 16072,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(042, kStep)
