#pragma once
// The current layout of the settings record (version 0x10250506, 0x4B00 = 19200 bytes): a plain little-endian
// byte image without header. Named offsets for its 29 regions and for every field that this process or a
// layout step touches; everything else is carried as bytes. Read and write fields with util/byte_codec.h and
// util/text_copy.h at these offsets, never through a struct cast (many fields are unaligned).
// Constants only; reentrant.

#include <array>
#include <cstdint>

#include "settings/migration_table.h"

namespace settings {

// The record as this process holds it.
using SettingsRecord = std::array<uint8_t, kCurrentSettingsSize>;

namespace record {

inline constexpr uint32_t kSize = kCurrentSettingsSize;

struct Region {
  uint32_t offset;
  uint32_t size;
  const char* name;
};

// ---- Regions, in record order -----------------------------------------------------------------------------
inline constexpr uint32_t kFirstBlock = 0x0000;    // two long texts and three u16
inline constexpr uint32_t kAudioProfile = 0x040C;  // the one audio profile
inline constexpr uint32_t kValueBlock = 0x0824;    // u32, two structures A, three entries, kind, u8
inline constexpr uint32_t kScriptSlots = 0x08D4;   // five script slots
inline constexpr uint32_t kValueArrays = 0x26D4;   // value arrays and flags
inline constexpr uint32_t kTextGroup0 = 0x28C4;
inline constexpr uint32_t kSmallValues1 = 0x2A4C;
inline constexpr uint32_t kTextGroup1 = 0x2A60;  // text group 1 and the photo-events text
inline constexpr uint32_t kSyslogSectionOffset = 0x30A0;
inline constexpr uint32_t kTextGroup2 = 0x31A8;
inline constexpr uint32_t kTextGroup3 = 0x3428;
inline constexpr uint32_t kTextsAndBlock512 = 0x367C;
inline constexpr uint32_t kCodeBlock = 0x3BB0;
inline constexpr uint32_t kAudioValues = 0x3C9C;
inline constexpr uint32_t kModelBlock = 0x3CD4;
inline constexpr uint32_t kSmallValues2 = 0x3D6C;
inline constexpr uint32_t kNumberTables = 0x3D94;
inline constexpr uint32_t kSchedule = 0x45D4;  // flags and the date-range schedule
inline constexpr uint32_t kByteAndText67 = 0x4600;
inline constexpr uint32_t kStunBlock = 0x4644;
inline constexpr uint32_t kPorts = 0x4784;
inline constexpr uint32_t kDerivedValues = 0x478C;
inline constexpr uint32_t kBlock680 = 0x47F4;
inline constexpr uint32_t kSmallStructures = 0x4A9C;
inline constexpr uint32_t kEndBlock = 0x4AB8;  // five flags, three u8 and a 64-byte text

inline constexpr Region kRegions[] = {
    {kFirstBlock, 1036, "first block"},
    {kAudioProfile, 1048, "audio profile"},
    {kValueBlock, 173, "value block"},
    {0x08D1, 3, "pad"},
    {kScriptSlots, 7680, "script slots"},
    {kValueArrays, 496, "value arrays and flags"},
    {kTextGroup0, 392, "text group 0"},
    {kSmallValues1, 17, "small values"},
    {0x2A5D, 3, "u8 and pad"},
    {kTextGroup1, 1600, "text group 1 and photo events"},
    {kSyslogSectionOffset, 264, "syslog section"},
    {kTextGroup2, 640, "text group 2"},
    {kTextGroup3, 596, "text group 3"},
    {kTextsAndBlock512, 1332, "three texts, 512-byte block, thirteen u32"},
    {kCodeBlock, 236, "code block"},
    {kAudioValues, 56, "audio values"},
    {kModelBlock, 152, "model block"},
    {kSmallValues2, 17, "small values"},
    {0x3D7D, 2, "two u8"},
    {0x3D7F, 21, "nine u16 and three u8"},
    {kNumberTables, 2112, "number tables"},
    {kSchedule, 44, "flags and schedule"},
    {kByteAndText67, 68, "u8 and 67-byte text"},
    {kStunBlock, 320, "STUN block"},
    {kPorts, 8, "port numbers"},
    {kDerivedValues, 104, "derived values and flags"},
    {kBlock680, 680, "680-byte block"},
    {kSmallStructures, 28, "two small structures"},
    {kEndBlock, 72, "end block"},
};

// ---- Syslog section: the one region this process interprets -----------------------------------------------
// 261 bytes of fields (server text 256, protocol text 4, level u8), then 3 pad bytes in the record.
namespace syslog_section {
inline constexpr uint32_t kSize = 261;
inline constexpr uint32_t kServer = 0;  // offsets relative to the section
inline constexpr uint32_t kServerSize = 256;
inline constexpr uint32_t kProtocol = 256;
inline constexpr uint32_t kProtocolSize = 4;
inline constexpr uint32_t kLevel = 260;
}  // namespace syslog_section
inline constexpr uint32_t kSyslogServer = 0x30A0;    // text 256
inline constexpr uint32_t kSyslogProtocol = 0x31A0;  // text 4, "udp" or "tcp"
inline constexpr uint32_t kSyslogLevel = 0x31A4;     // u8, highest forwarded level
static_assert(kSyslogServer == kSyslogSectionOffset + syslog_section::kServer);
static_assert(kSyslogProtocol == kSyslogSectionOffset + syslog_section::kProtocol);
static_assert(kSyslogLevel == kSyslogSectionOffset + syslog_section::kLevel);

// ---- Fields that layout steps touch -----------------------------------------------------------------------
// First block
inline constexpr uint32_t kText0 = 0x0000;  // text 513; emptied when exactly "undef" (step to 0x10230419)
inline constexpr uint32_t kText0Size = 513;
inline constexpr uint32_t kText1 = 0x0201;  // text 513
inline constexpr uint32_t kText1Size = 513;
inline constexpr uint32_t kFirstBlockValues = 0x0402;  // 3 x u16: 5, 60, 5

// Audio profile (relative offsets inside it)
namespace profile {
inline constexpr uint32_t kA = 0x00;         // i32
inline constexpr uint32_t kLevel = 0x04;     // i32, 0 to 15
inline constexpr uint32_t kC = 0x08;         // i32
inline constexpr uint32_t kD = 0x0C;         // i32
inline constexpr uint32_t kFlag = 0x10;      // u8
inline constexpr uint32_t kEchoText = 0x11;  // text 1024, echo-canceller JSON
inline constexpr uint32_t kEchoTextSize = 1024;
inline constexpr uint32_t kRate = 0x411;      // u32, unaligned
inline constexpr uint32_t kLastByte = 0x415;  // u8
inline constexpr uint32_t kFields = 0x416;    // bytes of fields; 2 pad bytes follow
}  // namespace profile
inline constexpr uint32_t kAudioLevel = kAudioProfile + profile::kLevel;  // 0x0410

// Value block
inline constexpr uint32_t kStructureA1 = 0x0828;  // 52 bytes
inline constexpr uint32_t kStructureA2 = 0x085C;  // 52 bytes
inline constexpr uint32_t kStructureASize = 52;
inline constexpr uint32_t kEntry1 = 0x0890;  // 20 bytes each; the kind is the first u32
inline constexpr uint32_t kEntry2 = 0x08A4;
inline constexpr uint32_t kEntry3 = 0x08B8;
inline constexpr uint32_t kEntrySize = 20;
inline constexpr uint32_t kKind1 = kEntry1;
inline constexpr uint32_t kKind2 = kEntry2;
inline constexpr uint32_t kKind3 = kEntry3;
inline constexpr uint32_t kKind4 = 0x08CC;         // fourth kind value, without an entry body
inline constexpr uint32_t kKindListFlag = 0x08D0;  // u8 choosing the allowed kind values

// Structure A (relative offsets)
namespace structure_a {
inline constexpr uint32_t kPeriod = 0;     // u32
inline constexpr uint32_t kValue4 = 4;     // u32
inline constexpr uint32_t kMinimum = 8;    // u32, at least 5
inline constexpr uint32_t kEnabled = 12;   // u32
inline constexpr uint32_t kValue16 = 16;   // u32
inline constexpr uint32_t kFlag20 = 20;    // u8
inline constexpr uint32_t kValue21 = 21;   // u32, unaligned
inline constexpr uint32_t kFlag28 = 28;    // u8
inline constexpr uint32_t kLevels29 = 29;  // 4 x u8
inline constexpr uint32_t kValue33 = 33;   // u32, unaligned
inline constexpr uint32_t kByte37 = 37;    // u8
inline constexpr uint32_t kValue38 = 38;   // u32, unaligned
inline constexpr uint32_t kValue42 = 42;   // u32, unaligned
inline constexpr uint32_t kByte46 = 46;    // u8
}  // namespace structure_a

// Entry (relative offsets)
namespace entry {
inline constexpr uint32_t kKind = 0;      // u32
inline constexpr uint32_t kValue4 = 4;    // u32
inline constexpr uint32_t kValue8 = 8;    // u32
inline constexpr uint32_t kFlag = 12;     // u8
inline constexpr uint32_t kByte13 = 13;   // u8
inline constexpr uint32_t kValue14 = 14;  // u32, unaligned
}  // namespace entry

// Script slots
inline constexpr uint32_t kScriptSlotSize = 1536;
inline constexpr uint32_t kScriptSlot(int n) {
  return kScriptSlots + static_cast<uint32_t>(n - 1) * kScriptSlotSize;
}
inline constexpr uint32_t kScriptSlot5 = 0x20D4;
static_assert(kScriptSlot(5) == kScriptSlot5);

// Value arrays and flags
inline constexpr uint32_t kTenthsPair = 0x26E0;        // 2 x u32, kept in tenths, at most 1800
inline constexpr uint32_t kArray16a = 0x26E9;          // 16 x u32, unaligned
inline constexpr uint32_t kArray16aFlag = 0x2729;      // u8: lowest byte of the element at 0x272A is not 0
inline constexpr uint32_t kArray16b = 0x272A;          // 16 x u32, unaligned
inline constexpr uint32_t kText64a = 0x2877;           // text 64
inline constexpr uint32_t kText64aEmptyFlag = 0x28BD;  // u8: 1 when the text at 0x2877 is empty
inline constexpr uint32_t kFlags28BB = 0x28BB;         // u8 .. 0x28C3: nine flags

// Text group 0
inline constexpr uint32_t kGroup0Text256 = 0x28C5;
inline constexpr uint32_t kGroup0Text64a = 0x29C9;
inline constexpr uint32_t kGroup0Text64b = 0x2A09;

// Small values
inline constexpr uint32_t kLowByte = 0x2A4C;   // u8 (a u32 cut to its lowest byte)
inline constexpr uint32_t kByte2A5D = 0x2A5D;  // u8 added by the step to 0x10250506

// Text groups 1 to 3
inline constexpr uint32_t kPhotoEvents = 0x2CA0;  // text 1024
inline constexpr uint32_t kPhotoEventsSize = 1024;

// Three texts, a 512-byte block and thirteen u32
inline constexpr uint32_t kBlock512 = 0x387C;

// Code block
inline constexpr uint32_t kCodeArea101 = 0x3BB1;
inline constexpr uint32_t kCodeCopy100 = 0x3C16;
inline constexpr uint32_t kCodeValue = 0x3C7C;  // u32
inline constexpr uint32_t kCodeText = 0x3C80;   // text 17, four-digit code
inline constexpr uint32_t kCodeTextSize = 17;

// Audio values
inline constexpr uint32_t kSevenLevels = 0x3CA8;  // 7 x i32: A1, L2, A2, L1, L2, A1, 15
inline constexpr uint32_t kAudioCode = 0x3CC4;    // u8 .. 0x3CC8

// Model block
inline constexpr uint32_t kModelText = 0x3CD6;  // text 129, at most 64 characters
inline constexpr uint32_t kModelTextSize = 129;

// Small values, nine u16 and three u8
inline constexpr uint32_t kRangeMode = 0x3D74;  // u8
inline constexpr uint32_t kFourU16 = 0x3D75;    // 4 x u16, unaligned
inline constexpr uint32_t kBytes3D7D = 0x3D7D;  // 2 x u8 added by the step to 0x10250506
inline constexpr uint32_t kNineU16 = 0x3D7F;    // 9 x u16, unaligned
inline constexpr uint32_t kTableMode = 0x3D91;  // u8

// Number tables
inline constexpr uint32_t kTables10x10 = 0x3D94;  // 8 blocks of 100 u16, 200 bytes apart
inline constexpr uint32_t kTable15x17 = 0x43D4;   // 255 u16

// Schedule
inline constexpr uint32_t kScheduleStart = 0x45E4;  // u32 seconds since 1970
inline constexpr uint32_t kScheduleEnd = 0x45E8;

// STUN block
inline constexpr uint32_t kStunServer = 0x4644;  // text 256
inline constexpr uint32_t kStunServerSize = 256;

// Ports
inline constexpr uint32_t kRtspPort = 0x4784;   // u16
inline constexpr uint32_t kHttpPort = 0x4786;   // u16
inline constexpr uint32_t kHttpsPort = 0x4788;  // u16
inline constexpr uint32_t kSnmpPort = 0x478A;   // u16

// Derived values
inline constexpr uint32_t kDerived1 = 0x478C;  // u8: old structure-A u32 at +50 / 20, at most 90
inline constexpr uint32_t kDerived2 = 0x478D;

// Two small structures and the end block
inline constexpr uint32_t kSignedValue1 = 0x4AA2;  // i32, unaligned
inline constexpr uint32_t kSignedValue2 = 0x4AAE;  // i32, unaligned
inline constexpr uint32_t kMovedByte = 0x4ABE;     // u8 moved from the value arrays
inline constexpr uint32_t kEndText = 0x4AC0;       // text 64

}  // namespace record
}  // namespace settings
