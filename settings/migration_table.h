#pragma once
// The version table of the settings record: every layout the record has had, oldest first, with its record
// size and the two converters that join it to the layout before. Row 0 is the initial row (version 0, no
// size, no converters) where every rebuild from defaults starts; row 1 (0x4167) builds the first record from
// defaults; the last row is the current layout. The row order is the migration order. Constant; reentrant.

#include <cstdint>

#include "settings/migration_entry.h"

namespace settings {

// The current layout: the last row of the table.
inline constexpr uint32_t kCurrentSettingsVersion = 0x10250506;
inline constexpr uint32_t kCurrentSettingsSize = 0x4B00;  // 19200 bytes
inline constexpr size_t kSettingsMigrationRows = 75;

// The whole table (75 rows).
const MigrationTable& SettingsMigrationTable();

}  // namespace settings
