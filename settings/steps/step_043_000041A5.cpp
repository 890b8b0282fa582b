// Row 43, 0x41A4 -> 0x41A5: each of the three 20-byte entries (0x0898, 0x08AC, 0x08C0) gets a u8 after its
// flag at +13 (0, 0, 1); the entry's older bytes +13 to +18 (an unaligned u32 and two padding bytes) move one
// byte on and its older last padding byte +19 is dropped. The STUN block is appended at 0x3EC8: a 256-byte
// URI text naming the default server and two empty 32-byte texts.
#include "settings/layout_step.h"
#include "settings/steps/stun_server.h"

namespace settings::steps {
namespace {

constexpr StepItem kItems[] = {
    Keep(0x0000, 0x08A5),
    InsertU8(0x08A5, 0),
    Carry(0x08A5, 0x08A6, 6),
    Remove(0x08AB, 1),
    Keep(0x08AC, 13),
    InsertU8(0x08B9, 0),
    Carry(0x08B9, 0x08BA, 6),
    Remove(0x08BF, 1),
    Keep(0x08C0, 13),
    InsertU8(0x08CD, 1),
    Carry(0x08CD, 0x08CE, 6),
    Remove(0x08D3, 1),
    Keep(0x08D4, 0x3EC8 - 0x08D4),
    InsertText(0x3EC8, 256, kStunServerUri.data()),
    InsertZero(0x3FC8, 64),  // two empty texts of 32 bytes
};

constexpr LayoutStep kStep{.row = 43,
                           .olderVersion = 0x41A4,
                           .newerVersion = 0x41A5,
                           .olderSize = 16072,
                           .newerSize = 16392,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(043, kStep)
