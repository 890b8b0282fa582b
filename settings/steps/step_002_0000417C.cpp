// Row 2, 0x4167 -> 0x417C: the first restructuring. The profile and the scripts move behind a new first
// block, structure A and three kinds are new, the four older entries keep their values in a new order (the
// first one is dropped), several texts grow, the long tail of the oldest layout is dropped.
//
// The older text at 0x0000 is a 257-byte field (at most 256 bytes of text); 0x0101-0x0103 have no place. The
// older u32 "at 0x2008" is the three bytes 0x2009-0x200B: the 64-byte text at 0x1FC9 ends at 0x2008.
// Down, the entries come back as constants (none of their newer values), 0x051C/0x051D as 80/84, 0x1EF2 as 1,
// and texts are cut to their older field size minus one.
#include "settings/layout_step.h"
#include "util/byte_codec.h"

namespace settings::steps {
namespace {

// Hours kept as seconds. Up: the product wraps modulo 2^32. Down: the signed value divided, truncated towards
// 0.
void HoursToSeconds(std::span<const uint8_t> in, std::span<uint8_t> out) {
  util::WriteU32Le(out, 0, util::ReadU32Le(in, 0) * 3600u);
}
void SecondsToHours(std::span<const uint8_t> in, std::span<uint8_t> out) {
  util::WriteI32Le(out, 0, util::ReadI32Le(in, 0) / 3600);
}

constexpr StepItem kItems[] = {
    Text(0x0000, 257, 0x0000, 513),
    Remove(0x0101, 3),
    InsertZero(0x0201, 513),
    InsertU16(0x0402, 5),
    InsertU16(0x0404, 60),
    InsertU16(0x0406, 5),
    InsertZero(0x0408, 4),
    Carry(0x0104, 0x040C, 1048),  // audio profile 1 and the u32 after it
    RestoreU8(0x051C, 80),
    RestoreU8(0x051D, 84),
    // structure A, first part
    InsertU32(0x0824, 500),
    InsertU32(0x0828, 85),
    InsertU32(0x082C, 60),
    Carry(0x051E, 0x0830, 1),
    InsertU32(0x0831, 450),
    InsertZero(0x0835, 3),
    Carry(0x051F, 0x0838, 1),
    InsertU8(0x0839, 50),
    InsertU8(0x083A, 50),
    InsertU8(0x083B, 50),
    InsertU8(0x083C, 50),
    InsertU8(0x083D, 70),
    // three entries from the older fourth, third and second one; each kind a u16 and a zero u16
    InsertU32(0x083E, 7),
    Duplicate(0x0544, 0x0842, 9),
    InsertZero(0x084B, 3),
    InsertU32(0x084E, 6),
    Duplicate(0x0538, 0x0852, 9),
    InsertZero(0x085B, 3),
    InsertU32(0x085E, 3),
    Duplicate(0x052C, 0x0862, 9),
    InsertZero(0x086B, 5),
    // the older entries, written back as constants: (u32, u32, u8, 3 spare) each
    RestoreU32(0x0520, 2),
    RestoreU32(0x0524, 1),
    RestoreU8(0x0528, 0),
    Remove(0x0529, 3),
    RestoreU32(0x052C, 2),
    RestoreU32(0x0530, 2),
    RestoreU8(0x0534, 1),
    Remove(0x0535, 3),
    RestoreU32(0x0538, 2),
    RestoreU32(0x053C, 6),
    RestoreU8(0x0540, 0),
    Remove(0x0541, 3),
    RestoreU32(0x0544, 2),
    RestoreU32(0x0548, 10),
    RestoreU8(0x054C, 0),
    Remove(0x054D, 3),
    Carry(0x0550, 0x0870, 6294),  // script slots 1 to 4 and the value arrays after them
    Convert(0x1DE6, 4, 0x2106, 4, HoursToSeconds, SecondsToHours),
    Carry(0x1DEA, 0x210A, 72),
    InsertU32(0x2152, 1),
    Carry(0x1E32, 0x2156, 192),
    RestoreU8(0x1EF2, 1),
    Carry(0x1EF3, 0x2216, 4),
    Remove(0x1EF7, 1),
    InsertZero(0x221A, 2),  // u8 0 and 1 padding byte
    Carry(0x1EF8, 0x221C, 13),
    Text(0x1F05, 128, 0x2229, 256),
    Carry(0x1F85, 0x2329, 4),
    Text(0x1F89, 64, 0x232D, 64),
    Text(0x1FC9, 64, 0x236D, 64),
    InsertZero(0x23AD, 3),
    Remove(0x2009, 3),
    Carry(0x200C, 0x23B0, 24),
    Text(0x2024, 64, 0x23C8, 256),
    Text(0x2064, 32, 0x24C8, 32),
    Text(0x2084, 32, 0x24E8, 32),
    Text(0x20A4, 256, 0x2508, 256),
    Text(0x21A4, 1024, 0x2608, 1024),  // photo events
    Text(0x25A4, 96, 0x2A08, 256),     // syslog server
    Carry(0x2604, 0x2B08, 4),          // syslog protocol text, as bytes
    Text(0x2608, 64, 0x2B0C, 256),
    Text(0x2648, 32, 0x2C0C, 32),
    Text(0x2668, 32, 0x2C2C, 32),
    Text(0x2688, 256, 0x2C4C, 256),
    Text(0x2788, 64, 0x2D4C, 64),
    InsertZero(0x2D8C, 576),  // texts of 256, 32, 32 and 256 bytes, empty
    InsertZero(0x2FCC, 16),   // u32 0, nine u8 0, 3 padding bytes
    InsertU32(0x2FDC, 1),
    Text(0x27C8, 64, 0x2FE0, 256),
    Text(0x2808, 64, 0x30E0, 256),
    Text(0x2848, 256, 0x31E0, 256),
    Text(0x2948, 256, 0x32E0, 256),
    Carry(0x2A48, 0x33E0, 48),
    InsertU32(0x3410, 30),
    InsertU32(0x3414, 300),
    InsertU32(0x3418, 10000),
    InsertU32(0x341C, 3),
    InsertU32(0x3420, 1),
    Carry(0x2A78, 0x3424, 1184),  // code block and audio profile 2
    InsertU32(0x38C4, 10),
    Remove(0x2F18, 0x3FF4 - 0x2F18),
};

constexpr LayoutStep kStep{.row = 2,
                           .olderVersion = 0x4167,
                           .newerVersion = 0x417C,
                           .olderSize = 16372,
                           .newerSize = 14536,
                           .items = kItems};
static_assert(CheckStep(kStep).ok);

}  // namespace
}  // namespace settings::steps

SETTINGS_STEP(002, kStep)
