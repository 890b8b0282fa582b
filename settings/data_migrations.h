#pragma once
// The migration engine: brings a persisted record of any version of a `MigrationTable` to another version of
// it, one layout step at a time, and loads a named record from the persistent storage and brings it to the
// version the caller works with.
//
// The engine knows nothing of a record's contents: each step is the row's converter, each size the row's
// `recordSize`. Rows are found by equality of version only (the first match); the array order is the
// migration order. Every buffer the engine allocates is freed before it returns, and it never reads past the
// stored bytes it was given. A row whose converter is missing on the way makes the migration fail without a
// message.
//
// Messages go through the log statement: "[E]" lines at error level, the success line at critical level.
// Called on the main thread during start-up; keeps no state between calls. Not thread-safe only through the
// process-wide correction slot (see Correction_Settings_V00004194).

#include <cstdint>

#include "settings/migration_entry.h"

namespace settings {

// Result codes of a migration; the values are fixed.
enum class MigrationResult : int { Failed = 0, Migrated = 1, Unchanged = 2 };

// Receives each converted record in turn (`record` is the target row's `recordSize` long); nonzero lets the
// migration go on, 0 stops it with `Failed`.
using RecordSink = int (*)(void* context, const uint8_t* record);

// Context of `CopyToBuffer`.
struct CopyTarget {
  uint8_t* destination;
  uint32_t length;
};

class DataMigrations {
 public:
  // Brings the `length` stored bytes at `data` of version `stored` to version `target` and hands every
  // converted record to `sink`. `data` may be null only when `stored` is 0. Stored data may hold several
  // records back to back (a whole multiple of the stored row's size); each is migrated and handed on in
  // order. Returns Unchanged at once when the versions are equal; Migrated when every record reached the
  // sink; Failed otherwise (with the message of the case, if it has one).
  static MigrationResult Migrate(uint32_t stored, uint32_t target, const MigrationTable& table,
                                 const uint8_t* data, uint32_t length, void* sink_context, RecordSink sink);

  // Loads the record `name` from the persistent storage and brings it to `target` into `destination`, whose
  // `length` the caller makes equal to the target row's size. A record that is missing, unreadable, of an
  // unknown version or of the wrong size is rebuilt from the initial row. Returns Migrated (and logs the
  // success line), Unchanged (the stored bytes copied as they are) or Failed (the destination untouched).
  static MigrationResult LoadAndMigrate(const char* name, uint32_t target, const MigrationTable& table,
                                        uint8_t* destination, uint32_t length);

  // A RecordSink whose context is a CopyTarget: copies `length` bytes of the record into `destination`.
  static int CopyToBuffer(void* context, const uint8_t* record);
};

// The process-wide correction slot: three words of the last version-0x4193 record, filled once per process.
struct CorrectionSlot {
  uint32_t values[3];
  bool filled;
};

// Called by the upgrade to version 0x4194 with its version-0x4193 record: fills the slot with the
// little-endian words at offsets 0x284F, 0x2853 and 0x273A and returns 1; when the slot is already filled,
// logs "[E] Correction_Settings_V00004194 already filled!!!" and returns 0, leaving it unchanged.
// Not thread-safe.
int Correction_Settings_V00004194(const uint8_t* record);

// The slot as it stands.
const CorrectionSlot& CurrentCorrectionSlot();

// Empties the slot. For tests only: in the process the slot is never emptied.
void ResetCorrectionSlotForTesting();

}  // namespace settings
