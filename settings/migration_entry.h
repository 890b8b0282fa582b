#pragma once
// One row of a settings migration table and the table itself.
//
// A converter is called as (newer-layout record, older-layout record): an `upgrade` fills the first from the
// second, a `downgrade` the second from the first. Every converter zero-fills its whole output first and never
// changes its input. Its int result is ignored by the engine. Output buffers are exactly the output row's
// `recordSize` long; inputs exactly the input row's.

#include <cstddef>
#include <cstdint>

namespace settings {

using Converter = int (*)(uint8_t* newer, uint8_t* older);

struct MigrationEntry {
  uint32_t version;
  Converter upgrade;    // previous row's layout -> this row's; null in row 0
  Converter downgrade;  // this row's layout -> previous row's; null in row 0
  uint32_t recordSize;  // bytes of a record of this version; 0 in row 0
};

struct MigrationTable {
  const MigrationEntry* rows;
  size_t count;
};

}  // namespace settings
