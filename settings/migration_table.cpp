#include "settings/migration_table.h"

#include "settings/steps/initial_defaults.h"
#include "settings/steps/step_declarations.h"  // generated from the step files listed in CMakeLists.txt

namespace settings {

namespace {

// Versions and sizes are the table's own numbers; each step description repeats its two sizes independently
// and the tests compare them. Row 0 (nothing stored) has no converters; every other row has both.
// clang-format off
constexpr MigrationEntry kRows[] = {
    {0x00000000, nullptr, nullptr, 0x0000},  // row 0
    {0x00004167, steps::Upgrade_001, steps::Downgrade_001, 0x3FF4},  // row 1
    {0x0000417C, steps::Upgrade_002, steps::Downgrade_002, 0x38C8},  // row 2
    {0x0000417D, steps::Upgrade_003, steps::Downgrade_003, 0x38CC},  // row 3
    {0x0000417E, steps::Upgrade_004, steps::Downgrade_004, 0x38CC},  // row 4
    {0x0000417F, steps::Upgrade_005, steps::Downgrade_005, 0x38CC},  // row 5
    {0x00004180, steps::Upgrade_006, steps::Downgrade_006, 0x38D4},  // row 6
    {0x00004181, steps::Upgrade_007, steps::Downgrade_007, 0x391C},  // row 7
    {0x00004182, steps::Upgrade_008, steps::Downgrade_008, 0x3920},  // row 8
    {0x00004183, steps::Upgrade_009, steps::Downgrade_009, 0x3920},  // row 9
    {0x00004184, steps::Upgrade_010, steps::Downgrade_010, 0x3928},  // row 10
    {0x00004185, steps::Upgrade_011, steps::Downgrade_011, 0x3930},  // row 11
    {0x00004186, steps::Upgrade_012, steps::Downgrade_012, 0x3F30},  // row 12
    {0x00004187, steps::Upgrade_013, steps::Downgrade_013, 0x3F34},  // row 13
    {0x00004188, steps::Upgrade_014, steps::Downgrade_014, 0x3F40},  // row 14
    {0x00004189, steps::Upgrade_015, steps::Downgrade_015, 0x3F44},  // row 15
    {0x0000418A, steps::Upgrade_016, steps::Downgrade_016, 0x3F64},  // row 16
    {0x0000418B, steps::Upgrade_017, steps::Downgrade_017, 0x3F64},  // row 17
    {0x0000418C, steps::Upgrade_018, steps::Downgrade_018, 0x3F68},  // row 18
    {0x0000418D, steps::Upgrade_019, steps::Downgrade_019, 0x3F64},  // row 19
    {0x0000418E, steps::Upgrade_020, steps::Downgrade_020, 0x3F68},  // row 20
    {0x0000418F, steps::Upgrade_021, steps::Downgrade_021, 0x3F70},  // row 21
    {0x00004190, steps::Upgrade_022, steps::Downgrade_022, 0x3F70},  // row 22
    {0x00004191, steps::Upgrade_023, steps::Downgrade_023, 0x3FB4},  // row 23
    {0x00004192, steps::Upgrade_024, steps::Downgrade_024, 0x3FC0},  // row 24
    {0x00004193, steps::Upgrade_025, steps::Downgrade_025, 0x3FB4},  // row 25
    {0x00004194, steps::Upgrade_026, steps::Downgrade_026, 0x3FA8},  // row 26
    {0x00004195, steps::Upgrade_027, steps::Downgrade_027, 0x3FE0},  // row 27
    {0x00004196, steps::Upgrade_028, steps::Downgrade_028, 0x3EE0},  // row 28
    {0x00004197, steps::Upgrade_029, steps::Downgrade_029, 0x3EE0},  // row 29
    {0x00004198, steps::Upgrade_030, steps::Downgrade_030, 0x3EE0},  // row 30
    {0x00004199, steps::Upgrade_031, steps::Downgrade_031, 0x3EE4},  // row 31
    {0x0000419A, steps::Upgrade_032, steps::Downgrade_032, 0x3EE4},  // row 32
    {0x0000419B, steps::Upgrade_033, steps::Downgrade_033, 0x3EE4},  // row 33
    {0x0000419C, steps::Upgrade_034, steps::Downgrade_034, 0x3EE4},  // row 34
    {0x0000419D, steps::Upgrade_035, steps::Downgrade_035, 0x3ED8},  // row 35
    {0x0000419E, steps::Upgrade_036, steps::Downgrade_036, 0x3ED8},  // row 36
    {0x0000419F, steps::Upgrade_037, steps::Downgrade_037, 0x3EC8},  // row 37
    {0x000041A0, steps::Upgrade_038, steps::Downgrade_038, 0x3EC8},  // row 38
    {0x000041A1, steps::Upgrade_039, steps::Downgrade_039, 0x3ECC},  // row 39
    {0x000041A2, steps::Upgrade_040, steps::Downgrade_040, 0x3EC8},  // row 40
    {0x000041A3, steps::Upgrade_041, steps::Downgrade_041, 0x3EC8},  // row 41
    {0x000041A4, steps::Upgrade_042, steps::Downgrade_042, 0x3EC8},  // row 42
    {0x000041A5, steps::Upgrade_043, steps::Downgrade_043, 0x4008},  // row 43
    {0x000041A6, steps::Upgrade_044, steps::Downgrade_044, 0x4008},  // row 44
    {0x10221221, steps::Upgrade_045, steps::Downgrade_045, 0x400C},  // row 45
    {0x10230119, steps::Upgrade_046, steps::Downgrade_046, 0x400C},  // row 46
    {0x10230127, steps::Upgrade_047, steps::Downgrade_047, 0x404C},  // row 47
    {0x10230207, steps::Upgrade_048, steps::Downgrade_048, 0x404C},  // row 48
    {0x10230327, steps::Upgrade_049, steps::Downgrade_049, 0x40B0},  // row 49
    {0x10230419, steps::Upgrade_050, steps::Downgrade_050, 0x40B0},  // row 50
    {0x10230516, steps::Upgrade_051, steps::Downgrade_051, 0x40B0},  // row 51
    {0x10230529, steps::Upgrade_052, steps::Downgrade_052, 0x40B0},  // row 52
    {0x10230622, steps::Upgrade_053, steps::Downgrade_053, 0x40B4},  // row 53
    {0x10230629, steps::Upgrade_054, steps::Downgrade_054, 0x40B4},  // row 54
    {0x10230718, steps::Upgrade_055, steps::Downgrade_055, 0x40B4},  // row 55
    {0x10230831, steps::Upgrade_056, steps::Downgrade_056, 0x40B8},  // row 56
    {0x10231018, steps::Upgrade_057, steps::Downgrade_057, 0x40BC},  // row 57
    {0x10231123, steps::Upgrade_058, steps::Downgrade_058, 0x40BC},  // row 58
    {0x10231221, steps::Upgrade_059, steps::Downgrade_059, 0x40C8},  // row 59
    {0x10240130, steps::Upgrade_060, steps::Downgrade_060, 0x40C8},  // row 60
    {0x10240226, steps::Upgrade_061, steps::Downgrade_061, 0x40D4},  // row 61
    {0x10240503, steps::Upgrade_062, steps::Downgrade_062, 0x40D8},  // row 62
    {0x10240514, steps::Upgrade_063, steps::Downgrade_063, 0x3CDC},  // row 63
    {0x10240606, steps::Upgrade_064, steps::Downgrade_064, 0x3CE4},  // row 64
    {0x10240717, steps::Upgrade_065, steps::Downgrade_065, 0x4524},  // row 65
    {0x10240723, steps::Upgrade_066, steps::Downgrade_066, 0x4528},  // row 66
    {0x10240906, steps::Upgrade_067, steps::Downgrade_067, 0x4548},  // row 67
    {0x10241004, steps::Upgrade_068, steps::Downgrade_068, 0x4548},  // row 68
    {0x10241007, steps::Upgrade_069, steps::Downgrade_069, 0x45EC},  // row 69
    {0x10241122, steps::Upgrade_070, steps::Downgrade_070, 0x4A98},  // row 70
    {0x10241204, steps::Upgrade_071, steps::Downgrade_071, 0x4AA8},  // row 71
    {0x10250214, steps::Upgrade_072, steps::Downgrade_072, 0x4AB0},  // row 72
    {0x10250318, steps::Upgrade_073, steps::Downgrade_073, 0x4B00},  // row 73
    {0x10250506, steps::Upgrade_074, steps::Downgrade_074, 0x4B00},  // row 74
};
// clang-format on

static_assert(sizeof(kRows) / sizeof(kRows[0]) == kSettingsMigrationRows);
static_assert(kRows[kSettingsMigrationRows - 1].version == kCurrentSettingsVersion);
static_assert(kRows[kSettingsMigrationRows - 1].recordSize == kCurrentSettingsSize);

// Every row after the first has both converters: SettingsMigrationTable.ShapeOfTheTable checks it (a function
// address is no constant expression in the sanitizer builds, so it cannot be a static_assert here).

constexpr MigrationTable kTable{kRows, kSettingsMigrationRows};

}  // namespace

const MigrationTable& SettingsMigrationTable() {
  return kTable;
}

}  // namespace settings
