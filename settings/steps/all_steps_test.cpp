// Properties of every step of the version table: the output depends on the input only (never on what the
// output buffer held) and the input is never changed (run in the sanitizer build for bounds). Every row after
// the first has both converters (migration_table.cpp asserts it at compile time).
#include <gtest/gtest.h>

#include "settings/steps/step_walk.h"

namespace settings::testing_steps {
namespace {

TEST(AllSteps, OutputDependsOnTheInputOnly) {
  const MigrationTable& t = SettingsMigrationTable();
  for (int row = 2; static_cast<size_t>(row) < t.count; ++row) {
    SCOPED_TRACE(testing::Message() << "row " << row);
    Record older = Patterned(row - 1, 9);
    const Record olderCopy = older;
    Record a(Row(row).recordSize, 0x00), b(Row(row).recordSize, 0xFF);
    Row(row).upgrade(a.data(), older.data());
    Row(row).upgrade(b.data(), older.data());
    EXPECT_EQ(a, b) << "upgrade leaves output bytes unwritten";
    EXPECT_EQ(older, olderCopy) << "upgrade changed its input";

    Record newer = Patterned(row, 9);
    const Record newerCopy = newer;
    Record c(Row(row - 1).recordSize, 0x00), d(Row(row - 1).recordSize, 0xFF);
    Row(row).downgrade(newer.data(), c.data());
    Row(row).downgrade(newer.data(), d.data());
    EXPECT_EQ(c, d) << "downgrade leaves output bytes unwritten";
    EXPECT_EQ(newer, newerCopy) << "downgrade changed its input";
  }
}

}  // namespace
}  // namespace settings::testing_steps
