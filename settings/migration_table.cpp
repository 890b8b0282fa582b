#include "settings/migration_table.h"

#include "settings/steps/initial_defaults.h"
#include "settings/steps/step_declarations.h"  // generated from the step files listed in CMakeLists.txt

namespace settings {

namespace {

using namespace settings::steps;

// Versions and sizes are the table's own numbers; each step description repeats its two sizes independently
// and the tests compare them. A row whose converters are not written yet holds null pointers.
constexpr MigrationEntry kRows[] = {
    {0x00000000, nullptr, nullptr, 0},      {0x00004167, Upgrade_001, Downgrade_001, 0x3FF4},
    {0x0000417C, nullptr, nullptr, 0x38C8}, {0x0000417D, Upgrade_003, Downgrade_003, 0x38CC},
    {0x0000417E, nullptr, nullptr, 0x38CC}, {0x0000417F, nullptr, nullptr, 0x38CC},
    {0x00004180, nullptr, nullptr, 0x38D4}, {0x00004181, nullptr, nullptr, 0x391C},
    {0x00004182, nullptr, nullptr, 0x3920}, {0x00004183, Upgrade_009, Downgrade_009, 0x3920},
    {0x00004184, nullptr, nullptr, 0x3928}, {0x00004185, nullptr, nullptr, 0x3930},
    {0x00004186, nullptr, nullptr, 0x3F30}, {0x00004187, nullptr, nullptr, 0x3F34},
    {0x00004188, nullptr, nullptr, 0x3F40}, {0x00004189, nullptr, nullptr, 0x3F44},
    {0x0000418A, nullptr, nullptr, 0x3F64}, {0x0000418B, nullptr, nullptr, 0x3F64},
    {0x0000418C, nullptr, nullptr, 0x3F68}, {0x0000418D, nullptr, nullptr, 0x3F64},
    {0x0000418E, nullptr, nullptr, 0x3F68}, {0x0000418F, nullptr, nullptr, 0x3F70},
    {0x00004190, nullptr, nullptr, 0x3F70}, {0x00004191, nullptr, nullptr, 0x3FB4},
    {0x00004192, nullptr, nullptr, 0x3FC0}, {0x00004193, nullptr, nullptr, 0x3FB4},
    {0x00004194, nullptr, nullptr, 0x3FA8}, {0x00004195, nullptr, nullptr, 0x3FE0},
    {0x00004196, nullptr, nullptr, 0x3EE0}, {0x00004197, nullptr, nullptr, 0x3EE0},
    {0x00004198, nullptr, nullptr, 0x3EE0}, {0x00004199, nullptr, nullptr, 0x3EE4},
    {0x0000419A, nullptr, nullptr, 0x3EE4}, {0x0000419B, nullptr, nullptr, 0x3EE4},
    {0x0000419C, nullptr, nullptr, 0x3EE4}, {0x0000419D, nullptr, nullptr, 0x3ED8},
    {0x0000419E, nullptr, nullptr, 0x3ED8}, {0x0000419F, nullptr, nullptr, 0x3EC8},
    {0x000041A0, Upgrade_038, Downgrade_038, 0x3EC8}, {0x000041A1, Upgrade_039, Downgrade_039, 0x3ECC},
    {0x000041A2, Upgrade_040, Downgrade_040, 0x3EC8}, {0x000041A3, Upgrade_041, Downgrade_041, 0x3EC8},
    {0x000041A4, Upgrade_042, Downgrade_042, 0x3EC8}, {0x000041A5, Upgrade_043, Downgrade_043, 0x4008},
    {0x000041A6, Upgrade_044, Downgrade_044, 0x4008}, {0x10221221, Upgrade_045, Downgrade_045, 0x400C},
    {0x10230119, Upgrade_046, Downgrade_046, 0x400C}, {0x10230127, Upgrade_047, Downgrade_047, 0x404C},
    {0x10230207, Upgrade_048, Downgrade_048, 0x404C}, {0x10230327, Upgrade_049, Downgrade_049, 0x40B0},
    {0x10230419, Upgrade_050, Downgrade_050, 0x40B0}, {0x10230516, Upgrade_051, Downgrade_051, 0x40B0},
    {0x10230529, Upgrade_052, Downgrade_052, 0x40B0}, {0x10230622, Upgrade_053, Downgrade_053, 0x40B4},
    {0x10230629, Upgrade_054, Downgrade_054, 0x40B4}, {0x10230718, Upgrade_055, Downgrade_055, 0x40B4},
    {0x10230831, Upgrade_056, Downgrade_056, 0x40B8}, {0x10231018, Upgrade_057, Downgrade_057, 0x40BC},
    {0x10231123, Upgrade_058, Downgrade_058, 0x40BC}, {0x10231221, Upgrade_059, Downgrade_059, 0x40C8},
    {0x10240130, Upgrade_060, Downgrade_060, 0x40C8}, {0x10240226, Upgrade_061, Downgrade_061, 0x40D4},
    {0x10240503, Upgrade_062, Downgrade_062, 0x40D8}, {0x10240514, Upgrade_063, Downgrade_063, 0x3CDC},
    {0x10240606, Upgrade_064, Downgrade_064, 0x3CE4}, {0x10240717, Upgrade_065, Downgrade_065, 0x4524},
    {0x10240723, Upgrade_066, Downgrade_066, 0x4528}, {0x10240906, Upgrade_067, Downgrade_067, 0x4548},
    {0x10241004, Upgrade_068, Downgrade_068, 0x4548}, {0x10241007, Upgrade_069, Downgrade_069, 0x45EC},
    {0x10241122, Upgrade_070, Downgrade_070, 0x4A98}, {0x10241204, Upgrade_071, Downgrade_071, 0x4AA8},
    {0x10250214, Upgrade_072, Downgrade_072, 0x4AB0}, {0x10250318, Upgrade_073, Downgrade_073, 0x4B00},
    {0x10250506, Upgrade_074, Downgrade_074, 0x4B00},
};

static_assert(sizeof(kRows) / sizeof(kRows[0]) == kSettingsMigrationRows);
static_assert(kRows[kSettingsMigrationRows - 1].version == kCurrentSettingsVersion);
static_assert(kRows[kSettingsMigrationRows - 1].recordSize == kCurrentSettingsSize);

constexpr MigrationTable kTable{kRows, kSettingsMigrationRows};

}  // namespace

const MigrationTable& SettingsMigrationTable() {
  return kTable;
}

}  // namespace settings
