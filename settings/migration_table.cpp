#include "settings/migration_table.h"

#include "settings/steps/initial_defaults.h"
#include "settings/steps/step_declarations.h"  // generated from the step files listed in CMakeLists.txt

namespace settings {

namespace {

using namespace settings::steps;

// Versions and sizes are the table's own numbers; each step description repeats its two sizes independently
// and the tests compare them. Row 0 (nothing stored) has no converters; every other row has both.
// clang-format off
constexpr MigrationEntry kRows[] = {
    {0x00000000, nullptr, nullptr, 0x0000},  // row 0
    {0x00004167, Upgrade_001, Downgrade_001, 0x3FF4},  // row 1
    {0x0000417C, Upgrade_002, Downgrade_002, 0x38C8},  // row 2
    {0x0000417D, Upgrade_003, Downgrade_003, 0x38CC},  // row 3
    {0x0000417E, Upgrade_004, Downgrade_004, 0x38CC},  // row 4
    {0x0000417F, Upgrade_005, Downgrade_005, 0x38CC},  // row 5
    {0x00004180, Upgrade_006, Downgrade_006, 0x38D4},  // row 6
    {0x00004181, Upgrade_007, Downgrade_007, 0x391C},  // row 7
    {0x00004182, Upgrade_008, Downgrade_008, 0x3920},  // row 8
    {0x00004183, Upgrade_009, Downgrade_009, 0x3920},  // row 9
    {0x00004184, Upgrade_010, Downgrade_010, 0x3928},  // row 10
    {0x00004185, Upgrade_011, Downgrade_011, 0x3930},  // row 11
    {0x00004186, Upgrade_012, Downgrade_012, 0x3F30},  // row 12
    {0x00004187, Upgrade_013, Downgrade_013, 0x3F34},  // row 13
    {0x00004188, Upgrade_014, Downgrade_014, 0x3F40},  // row 14
    {0x00004189, Upgrade_015, Downgrade_015, 0x3F44},  // row 15
    {0x0000418A, Upgrade_016, Downgrade_016, 0x3F64},  // row 16
    {0x0000418B, Upgrade_017, Downgrade_017, 0x3F64},  // row 17
    {0x0000418C, Upgrade_018, Downgrade_018, 0x3F68},  // row 18
    {0x0000418D, Upgrade_019, Downgrade_019, 0x3F64},  // row 19
    {0x0000418E, Upgrade_020, Downgrade_020, 0x3F68},  // row 20
    {0x0000418F, Upgrade_021, Downgrade_021, 0x3F70},  // row 21
    {0x00004190, Upgrade_022, Downgrade_022, 0x3F70},  // row 22
    {0x00004191, Upgrade_023, Downgrade_023, 0x3FB4},  // row 23
    {0x00004192, Upgrade_024, Downgrade_024, 0x3FC0},  // row 24
    {0x00004193, Upgrade_025, Downgrade_025, 0x3FB4},  // row 25
    {0x00004194, Upgrade_026, Downgrade_026, 0x3FA8},  // row 26
    {0x00004195, Upgrade_027, Downgrade_027, 0x3FE0},  // row 27
    {0x00004196, Upgrade_028, Downgrade_028, 0x3EE0},  // row 28
    {0x00004197, Upgrade_029, Downgrade_029, 0x3EE0},  // row 29
    {0x00004198, Upgrade_030, Downgrade_030, 0x3EE0},  // row 30
    {0x00004199, Upgrade_031, Downgrade_031, 0x3EE4},  // row 31
    {0x0000419A, Upgrade_032, Downgrade_032, 0x3EE4},  // row 32
    {0x0000419B, Upgrade_033, Downgrade_033, 0x3EE4},  // row 33
    {0x0000419C, Upgrade_034, Downgrade_034, 0x3EE4},  // row 34
    {0x0000419D, Upgrade_035, Downgrade_035, 0x3ED8},  // row 35
    {0x0000419E, Upgrade_036, Downgrade_036, 0x3ED8},  // row 36
    {0x0000419F, Upgrade_037, Downgrade_037, 0x3EC8},  // row 37
    {0x000041A0, Upgrade_038, Downgrade_038, 0x3EC8},  // row 38
    {0x000041A1, Upgrade_039, Downgrade_039, 0x3ECC},  // row 39
    {0x000041A2, Upgrade_040, Downgrade_040, 0x3EC8},  // row 40
    {0x000041A3, Upgrade_041, Downgrade_041, 0x3EC8},  // row 41
    {0x000041A4, Upgrade_042, Downgrade_042, 0x3EC8},  // row 42
    {0x000041A5, Upgrade_043, Downgrade_043, 0x4008},  // row 43
    {0x000041A6, Upgrade_044, Downgrade_044, 0x4008},  // row 44
    {0x10221221, Upgrade_045, Downgrade_045, 0x400C},  // row 45
    {0x10230119, Upgrade_046, Downgrade_046, 0x400C},  // row 46
    {0x10230127, Upgrade_047, Downgrade_047, 0x404C},  // row 47
    {0x10230207, Upgrade_048, Downgrade_048, 0x404C},  // row 48
    {0x10230327, Upgrade_049, Downgrade_049, 0x40B0},  // row 49
    {0x10230419, Upgrade_050, Downgrade_050, 0x40B0},  // row 50
    {0x10230516, Upgrade_051, Downgrade_051, 0x40B0},  // row 51
    {0x10230529, Upgrade_052, Downgrade_052, 0x40B0},  // row 52
    {0x10230622, Upgrade_053, Downgrade_053, 0x40B4},  // row 53
    {0x10230629, Upgrade_054, Downgrade_054, 0x40B4},  // row 54
    {0x10230718, Upgrade_055, Downgrade_055, 0x40B4},  // row 55
    {0x10230831, Upgrade_056, Downgrade_056, 0x40B8},  // row 56
    {0x10231018, Upgrade_057, Downgrade_057, 0x40BC},  // row 57
    {0x10231123, Upgrade_058, Downgrade_058, 0x40BC},  // row 58
    {0x10231221, Upgrade_059, Downgrade_059, 0x40C8},  // row 59
    {0x10240130, Upgrade_060, Downgrade_060, 0x40C8},  // row 60
    {0x10240226, Upgrade_061, Downgrade_061, 0x40D4},  // row 61
    {0x10240503, Upgrade_062, Downgrade_062, 0x40D8},  // row 62
    {0x10240514, Upgrade_063, Downgrade_063, 0x3CDC},  // row 63
    {0x10240606, Upgrade_064, Downgrade_064, 0x3CE4},  // row 64
    {0x10240717, Upgrade_065, Downgrade_065, 0x4524},  // row 65
    {0x10240723, Upgrade_066, Downgrade_066, 0x4528},  // row 66
    {0x10240906, Upgrade_067, Downgrade_067, 0x4548},  // row 67
    {0x10241004, Upgrade_068, Downgrade_068, 0x4548},  // row 68
    {0x10241007, Upgrade_069, Downgrade_069, 0x45EC},  // row 69
    {0x10241122, Upgrade_070, Downgrade_070, 0x4A98},  // row 70
    {0x10241204, Upgrade_071, Downgrade_071, 0x4AA8},  // row 71
    {0x10250214, Upgrade_072, Downgrade_072, 0x4AB0},  // row 72
    {0x10250318, Upgrade_073, Downgrade_073, 0x4B00},  // row 73
    {0x10250506, Upgrade_074, Downgrade_074, 0x4B00},  // row 74
};
// clang-format on

static_assert(sizeof(kRows) / sizeof(kRows[0]) == kSettingsMigrationRows);
static_assert(kRows[kSettingsMigrationRows - 1].version == kCurrentSettingsVersion);
static_assert(kRows[kSettingsMigrationRows - 1].recordSize == kCurrentSettingsSize);

constexpr bool EveryRowAfterTheFirstHasBothConverters() {
  for (size_t i = 1; i < kSettingsMigrationRows; ++i) {
    if (kRows[i].upgrade == nullptr || kRows[i].downgrade == nullptr)
      return false;
  }
  return true;
}
static_assert(EveryRowAfterTheFirstHasBothConverters());

constexpr MigrationTable kTable{kRows, kSettingsMigrationRows};

}  // namespace

const MigrationTable& SettingsMigrationTable() {
  return kTable;
}

}  // namespace settings
