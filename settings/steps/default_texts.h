#pragma once
// Default texts of the settings record, exactly as the panel ships them (UTF-8). Shared by the step that
// builds the first record and the steps that add or repair the fields holding them.

#include "platform/device_data.h"

namespace settings::defaults {

// script slot 1
inline constexpr char kScriptA[] =
    "void system_run(){relay(1);}void system_fault(){relay(0);}void "
    "input_a_closed(){signal(4);relay(0);signal(1);wait(3000);relay(1);}void "
    "unlock_command(){relay(0);wait(3000);relay(1);}void lock_command(){relay(1);}void "
    "extrem_sit_command(){relay(0);}";

// script slot 2
inline constexpr char kScriptB[] =
    "void system_run(){relay(1);}void system_fault(){relay(0);}void "
    "input_b_closed(){signal(4);relay(0);signal(1);wait(3000);relay(1);}void "
    "unlock_command(){relay(0);wait(3000);relay(1);}void lock_command(){relay(1);}void "
    "extrem_sit_command(){relay(0);}";

// script slot 3
inline constexpr char kScriptC[] =
    "void input_c_closed(){signal(2);}void input_c_opened(){wait(50000);signal(9);}";

// script slot 4
inline constexpr char kScriptD[] =
    "void unlock_command(){sound(2);}void lock_command(){sound(0);}void "
    "extrem_sit_command(){loop(3);sound(9);wait(20000);}void input_a_closed(){sound(2);}";

// both audio profiles
inline constexpr char kEchoCancellerJson[] =
    "{\"s8CngMode\":1,\"s8NearAllPassEnergy\":1,\"s8NearCleanSupEnergy\":1,\"s16DTHnlSortQTh\":16384,"
    "\"s16EchoBandLow\":10,\"s16EchoBandHigh\":41,\"s16EchoBandLow2\":47,\"s16EchoBandHigh2\":63,"
    "\"s16ERLBand\":[4,6,36,49,50,51],\"s16ERL\":[7,10,16,10,18,18,18],\"s16VioceProtectFreqL\":3,"
    "\"s16VioceProtectFreqL1\":6}";

// photo events
inline constexpr char kPhotoEventsJson[] =
    "{\"photoEvents\":[100,101,201,401,400,202,600,105,108,104,700,703,704,705,200,302]}";

// script slot 5, added by the step to 0x4186 (Cyrillic: "door open"; \n is one line-feed byte)
inline constexpr char kScriptSlot5[] =
    "void input_a_closed(){print(\"Дверь\nоткрыта\");wait(3000);print(\"\");}";

// the unlock script that the step to 0x41A4 empties in slot 5 and its downgrade writes back
inline constexpr char kUnlockScript[] = "void unlock_command(){wait(3000);print(\"\");}";

inline constexpr char kMakerName[] = "Velmora";   // the maker-name text of the oldest layout
using platform::kModelName;                       // the model text, added by the step to 0x4181
inline constexpr char kCode[] = "5190";           // the four-digit code text
inline constexpr char kSyslogProtocol[] = "udp";  // remote syslog protocol

// Sizes as shipped (text plus NUL); a slip in a text shows here.
static_assert(sizeof(kScriptA) == 249 && sizeof(kScriptB) == 249 && sizeof(kScriptC) == 79 &&
              sizeof(kScriptD) == 151);
static_assert(sizeof(kEchoCancellerJson) == 286 && sizeof(kPhotoEventsJson) == 82);
static_assert(sizeof(kScriptSlot5) == 80);

}  // namespace settings::defaults
