#include "settings/migration_table.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "settings/steps/step_declarations.h"

namespace settings {
namespace {

const MigrationEntry* Find(uint32_t version) {
  const MigrationTable& t = SettingsMigrationTable();
  for (size_t i = 0; i < t.count; ++i)
    if (t.rows[i].version == version)
      return &t.rows[i];
  return nullptr;
}

TEST(SettingsMigrationTable, ShapeOfTheTable) {
  const MigrationTable& t = SettingsMigrationTable();
  ASSERT_EQ(t.count, 75u);
  EXPECT_EQ(t.rows[0].version, 0u);
  EXPECT_EQ(t.rows[0].recordSize, 0u);
  EXPECT_EQ(t.rows[0].upgrade, nullptr);
  EXPECT_EQ(t.rows[0].downgrade, nullptr);
  EXPECT_EQ(t.rows[1].version, 0x4167u);
  EXPECT_EQ(t.rows[1].recordSize, 0x3FF4u);
  EXPECT_EQ(t.rows[74].version, kCurrentSettingsVersion);
  EXPECT_EQ(t.rows[74].recordSize, kCurrentSettingsSize);
  std::set<uint32_t> seen;
  for (size_t i = 0; i < t.count; ++i) {
    EXPECT_TRUE(seen.insert(t.rows[i].version).second) << "version twice: row " << i;
    if (i > 0) {
      EXPECT_NE(t.rows[i].recordSize, 0u) << "row " << i;
      EXPECT_NE(t.rows[i].upgrade, nullptr) << "row " << i << " has no upgrade";
      EXPECT_NE(t.rows[i].downgrade, nullptr) << "row " << i << " has no downgrade";
    }
  }
}

TEST(SettingsMigrationTable, LookupByEqualityOnly) {
  EXPECT_EQ(Find(0), &SettingsMigrationTable().rows[0]);
  EXPECT_EQ(Find(0x4168), nullptr);  // the gap after the first layout
  EXPECT_EQ(Find(0x417B), nullptr);
  // Same size, different versions: size never identifies a layout.
  EXPECT_EQ(Find(0x418B)->recordSize, Find(0x418D)->recordSize);
  EXPECT_EQ(Find(0x418C)->recordSize, Find(0x418B)->recordSize + 4);
  EXPECT_EQ(Find(0x10250318)->recordSize, Find(0x10250506)->recordSize);
}

// Each step file repeats its versions and sizes from the step table; they must agree with the version table,
// the description must pass the checker, and the table row must hold that file's converters.
TEST(SettingsMigrationTable, EveryStepFileMatchesItsRow) {
  const MigrationTable& t = SettingsMigrationTable();
  for (const steps::StepFile& f : steps::kStepFiles) {
    const LayoutStep& s = f.description();
    SCOPED_TRACE(testing::Message() << "row " << s.row);
    ASSERT_GE(s.row, 2);
    ASSERT_LT(static_cast<size_t>(s.row), t.count);
    const MigrationEntry& newer = t.rows[s.row];
    const MigrationEntry& older = t.rows[s.row - 1];
    EXPECT_EQ(s.newerVersion, newer.version);
    EXPECT_EQ(s.olderVersion, older.version);
    EXPECT_EQ(s.newerSize, newer.recordSize);
    EXPECT_EQ(s.olderSize, older.recordSize);
    EXPECT_EQ(newer.upgrade, f.upgrade);
    EXPECT_EQ(newer.downgrade, f.downgrade);
    const CheckResult r = CheckStep(s);
    EXPECT_TRUE(r.ok) << r.what << " item " << r.item << " at 0x" << std::hex << r.offset;
  }
}

}  // namespace
}  // namespace settings
