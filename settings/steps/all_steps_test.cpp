// Properties of every row of the version table that has converters: the output depends on the input only
// (never on what the output buffer held), the input is never changed, and random records of any layout walk
// up to the newest chained layout and back down deterministically (run in the sanitizer build for bounds).
#include <gtest/gtest.h>

#include <random>

#include "settings/steps/step_walk.h"

namespace settings::testing_steps {
namespace {

int LastChainedRow() {
  const MigrationTable& t = SettingsMigrationTable();
  int last = 1;
  while (static_cast<size_t>(last + 1) < t.count && Row(last + 1).upgrade && Row(last + 1).downgrade)
    ++last;
  return last;
}

Record Random(int row, std::mt19937& rng) {
  Record r(Row(row).recordSize);
  for (auto& b : r)
    b = static_cast<uint8_t>(rng());
  return r;
}

TEST(AllSteps, OutputDependsOnTheInputOnly) {
  const MigrationTable& t = SettingsMigrationTable();
  for (int row = 2; static_cast<size_t>(row) < t.count; ++row) {
    if (!Row(row).upgrade || !Row(row).downgrade)
      continue;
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

TEST(AllSteps, RandomRecordsWalkUpAndBackDeterministically) {
  const int last = LastChainedRow();
  std::mt19937 rng(20250506);
  for (int start = 1; start <= last; ++start) {
    const Record original = Random(start, rng);
    Record runs[2];
    for (Record& run : runs) {
      Record r = original;
      for (int row = start + 1; row <= last; ++row)
        r = Up(row, std::move(r));
      ASSERT_EQ(r.size(), Row(last).recordSize);
      for (int row = last; row > start; --row)
        r = Down(row, std::move(r));
      run = std::move(r);
    }
    ASSERT_EQ(runs[0].size(), original.size()) << "from row " << start;
    EXPECT_EQ(runs[0], runs[1]) << "from row " << start;
  }
}

}  // namespace
}  // namespace settings::testing_steps
