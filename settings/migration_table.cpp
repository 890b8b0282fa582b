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
    {0x000041A0, nullptr, nullptr, 0x3EC8}, {0x000041A1, nullptr, nullptr, 0x3ECC},
    {0x000041A2, nullptr, nullptr, 0x3EC8}, {0x000041A3, nullptr, nullptr, 0x3EC8},
    {0x000041A4, nullptr, nullptr, 0x3EC8}, {0x000041A5, nullptr, nullptr, 0x4008},
    {0x000041A6, nullptr, nullptr, 0x4008}, {0x10221221, nullptr, nullptr, 0x400C},
    {0x10230119, nullptr, nullptr, 0x400C}, {0x10230127, nullptr, nullptr, 0x404C},
    {0x10230207, nullptr, nullptr, 0x404C}, {0x10230327, nullptr, nullptr, 0x40B0},
    {0x10230419, nullptr, nullptr, 0x40B0}, {0x10230516, nullptr, nullptr, 0x40B0},
    {0x10230529, nullptr, nullptr, 0x40B0}, {0x10230622, nullptr, nullptr, 0x40B4},
    {0x10230629, nullptr, nullptr, 0x40B4}, {0x10230718, nullptr, nullptr, 0x40B4},
    {0x10230831, nullptr, nullptr, 0x40B8}, {0x10231018, nullptr, nullptr, 0x40BC},
    {0x10231123, nullptr, nullptr, 0x40BC}, {0x10231221, nullptr, nullptr, 0x40C8},
    {0x10240130, nullptr, nullptr, 0x40C8}, {0x10240226, nullptr, nullptr, 0x40D4},
    {0x10240503, nullptr, nullptr, 0x40D8}, {0x10240514, nullptr, nullptr, 0x3CDC},
    {0x10240606, nullptr, nullptr, 0x3CE4}, {0x10240717, nullptr, nullptr, 0x4524},
    {0x10240723, nullptr, nullptr, 0x4528}, {0x10240906, nullptr, nullptr, 0x4548},
    {0x10241004, nullptr, nullptr, 0x4548}, {0x10241007, nullptr, nullptr, 0x45EC},
    {0x10241122, nullptr, nullptr, 0x4A98}, {0x10241204, nullptr, nullptr, 0x4AA8},
    {0x10250214, nullptr, nullptr, 0x4AB0}, {0x10250318, nullptr, nullptr, 0x4B00},
    {0x10250506, nullptr, nullptr, 0x4B00},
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
