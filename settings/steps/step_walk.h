#pragma once
// Test helpers for layout steps: walks through the rows of the version table with their converters, the way
// the engine does, on plain vectors (sized from the table, so the sanitizer build catches any stray access).

#include <algorithm>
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

// Round trips: an upgrade then a downgrade gives back every byte of the older record, except where the step
// is documented to give something else. The exceptions use offsets of the older layout.
enum class Back { Zero, Value, TextCut, Converted, CopyOf };
struct Exception {
  uint32_t off;
  uint32_t len;  // Value: its width; TextCut: the field size; CopyOf: the bytes copied
  Back back;
  uint32_t value = 0;  // Value: the value; CopyOf: the older offset whose original bytes come back here
};
struct RoundTripCase {
  int row;
  std::vector<Exception> exceptions;
};

// The older record a round trip of `older` must give back; `skip` marks the bytes other tests check
// (converted values).
inline Record ExpectedBack(const Record& older, const std::vector<Exception>& exceptions,
                           std::vector<bool>* skip) {
  Record want = older;
  skip->assign(older.size(), false);
  for (const Exception& x : exceptions) {
    switch (x.back) {
      case Back::Zero:
        std::fill(want.begin() + x.off, want.begin() + x.off + x.len, 0);
        break;
      case Back::Value:  // little-endian, x.len bytes wide
        for (uint32_t i = 0; i < x.len; ++i)
          want[x.off + i] = static_cast<uint8_t>(x.value >> (8 * i));
        break;
      case Back::TextCut:  // a text with no NUL in its field is cut to the field size minus one
        want[x.off + x.len - 1] = 0;
        break;
      case Back::Converted:
        std::fill(skip->begin() + x.off, skip->begin() + x.off + x.len, true);
        break;
      case Back::CopyOf:
        std::copy(older.begin() + x.value, older.begin() + x.value + x.len, want.begin() + x.off);
        break;
    }
  }
  return want;
}

}  // namespace settings::testing_steps
