#pragma once
// Test helpers for layout steps: walks through the rows of the version table with their converters, the way
// the engine does, on plain vectors (sized from the table, so the sanitizer build catches any stray access).

#include <cstdint>
#include <cstring>
#include <vector>

#include "settings/migration_table.h"

namespace settings::testing_steps {

using Record = std::vector<uint8_t>;

inline const MigrationEntry& Row(int row) {
  return SettingsMigrationTable().rows[row];
}

// Upgrade of `row`: a record of row-1's layout to row's layout. The output starts as garbage on purpose.
inline Record Up(int row, Record older) {
  Record newer(Row(row).recordSize, 0xA5);
  Row(row).upgrade(newer.data(), older.data());
  return newer;
}

// Downgrade of `row`: a record of row's layout to row-1's layout.
inline Record Down(int row, Record newer) {
  Record older(Row(row - 1).recordSize, 0x5A);
  Row(row).downgrade(newer.data(), older.data());
  return older;
}

// The record built from defaults and walked up to `row` (row >= 1).
inline Record Factory(int row) {
  Record r(Row(1).recordSize, 0x77);
  Row(1).upgrade(r.data(), nullptr);
  for (int i = 2; i <= row; ++i)
    r = Up(i, std::move(r));
  return r;
}

// A record of `row`'s layout with no zero byte, different for each seed.
inline Record Patterned(int row, uint32_t seed) {
  Record r(Row(row).recordSize);
  for (size_t i = 0; i < r.size(); ++i)
    r[i] = static_cast<uint8_t>((i * 31 + i / 251 + seed * 7) % 255 + 1);
  return r;
}

}  // namespace settings::testing_steps
