#include "settings/data_migrations.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>

#include "log/log.h"
#include "platform/file_storage.h"
#include "util/byte_codec.h"

namespace settings {
namespace {

using Buffer = std::unique_ptr<uint8_t[]>;

constexpr size_t kNoRow = static_cast<size_t>(-1);

// Offsets of the three corrected words in a version-0x4193 record; the first two are not 4-byte aligned.
constexpr size_t kCorrectionOffsets[3] = {0x284F, 0x2853, 0x273A};
constexpr size_t kCorrectionSpan = 0x2853 + 4;  // the slot reads nothing beyond this

CorrectionSlot g_correction_slot{};

Buffer Allocate(size_t size) {
  return Buffer(new (std::nothrow) uint8_t[size]);
}

size_t FindRow(const MigrationTable& table, uint32_t version) {
  for (size_t i = 0; i < table.count; ++i) {
    if (table.rows[i].version == version)
      return i;
  }
  return kNoRow;
}

// Walks one record from row `from` to row `to` (different rows). The first converter reads `source`; the
// result is left in `out`, `to`'s size long. False when a row on the way has no converter, no size or memory
// ran out: a table fault, not a stored-data fault, so it has no message of its own.
bool Walk(const MigrationTable& table, size_t from, size_t to, const uint8_t* source, Buffer& out) {
  // Converters take non-const records but never change their input.
  uint8_t* input = const_cast<uint8_t*>(source);
  Buffer previous;
  if (to > from) {
    for (size_t r = from + 1; r <= to; ++r) {
      const MigrationEntry& row = table.rows[r];
      if (row.upgrade == nullptr || row.recordSize == 0)
        return false;
      Buffer next = Allocate(row.recordSize);
      if (!next)
        return false;
      (void)row.upgrade(next.get(), previous ? previous.get() : input);
      previous = std::move(next);
    }
  } else {
    for (size_t r = from; r > to; --r) {
      const MigrationEntry& row = table.rows[r];
      const uint32_t below_size = table.rows[r - 1].recordSize;
      if (row.downgrade == nullptr || below_size == 0)
        return false;
      Buffer next = Allocate(below_size);
      if (!next)
        return false;
      (void)row.downgrade(previous ? previous.get() : input, next.get());
      previous = std::move(next);
    }
  }
  out = std::move(previous);
  return true;
}

}  // namespace

MigrationResult DataMigrations::Migrate(uint32_t stored, uint32_t target, const MigrationTable& table,
                                        const uint8_t* data, uint32_t length, void* sink_context,
                                        RecordSink sink) {
  if (stored == target)
    return MigrationResult::Unchanged;
  if (stored != 0 && data == nullptr) {
    LOG_E("DataMigrations. args error");
    return MigrationResult::Failed;
  }
  if (table.rows == nullptr || table.count == 0) {
    LOG_E("DataMigrations. no migration found for stored");
    return MigrationResult::Failed;
  }
  size_t source_row = FindRow(table, stored);
  if (source_row == kNoRow) {
    source_row = FindRow(table, 0);
    if (source_row == kNoRow) {
      LOG_E("DataMigrations. no migration found for stored");
      return MigrationResult::Failed;
    }
    LOG_E("DataMigrations. Restart from initial");
  }
  const size_t target_row = FindRow(table, target);
  if (target_row == kNoRow) {
    LOG_E("DataMigrations. no migration found for current");
    return MigrationResult::Failed;
  }
  const uint32_t target_size = table.rows[target_row].recordSize;

  size_t records = 1;
  size_t stride = 0;
  const MigrationEntry& source = table.rows[source_row];
  if (source.version != 0) {
    // A known version with no bytes would be converted from an empty buffer: treated like a length mismatch.
    if (length == 0 || source.recordSize == 0 || length % source.recordSize != 0) {
      LOG_E("DataMigrations. stored data does not match the migration");
      return MigrationResult::Failed;
    }
    records = length / source.recordSize;
    stride = source.recordSize;
  }

  // The initial row as target (version 0, no record to build into), reached from itself or from any row.
  if (target_row == source_row || table.rows[target_row].version == 0) {
    LOG_E("DataMigrations. undefined behaviour");
    return MigrationResult::Failed;
  }

  // At most 2^32 records of at most 2^32 bytes: exact in 64 bits, and refused where size_t is narrower.
  const uint64_t output_size = static_cast<uint64_t>(records) * target_size;
  if (output_size == 0 || output_size > SIZE_MAX)
    return MigrationResult::Failed;
  Buffer output = Allocate(static_cast<size_t>(output_size));
  if (!output)
    return MigrationResult::Failed;

  for (size_t i = 0; i < records; ++i) {
    Buffer converted;
    if (!Walk(table, source_row, target_row, data ? data + i * stride : nullptr, converted)) {
      return MigrationResult::Failed;
    }
    uint8_t* slot = output.get() + i * target_size;
    std::memcpy(slot, converted.get(), target_size);
    converted.reset();
    if (sink(sink_context, slot) == 0)
      return MigrationResult::Failed;
  }
  return MigrationResult::Migrated;
}

MigrationResult DataMigrations::LoadAndMigrate(const char* name, uint32_t target, const MigrationTable& table,
                                               uint8_t* destination, uint32_t length) {
  platform::StorageInfo info{0, 0, 0};
  (void)platform::GetFileStorageInfo(name, &info, 0);
  uint32_t stored = 0;
  uint32_t size = 0;
  Buffer data;
  if (info.present != 0) {
    size = info.size;
    data = Allocate(size);
    if (data && platform::ReadFromFileStorage(info.version, name, data.get(), size, 0) != 0) {
      stored = info.version;
    }
  }

  CopyTarget copy{destination, length};
  MigrationResult r = Migrate(stored, target, table, data.get(), size, &copy, CopyToBuffer);
  if (r == MigrationResult::Migrated) {
    LOG_C("Successfully migrated '%s' from v%08X to v%08X", name, stored, target);
    return r;
  }
  if (r == MigrationResult::Unchanged) {
    if (length == size) {
      if (length != 0)
        std::memcpy(destination, data.get(), length);
      return r;
    }
    LOG_E("DataMigrations. wrong size of stored data");
  }

  r = Migrate(0, target, table, data.get(), size, &copy, CopyToBuffer);
  if (r == MigrationResult::Migrated) {
    LOG_C("Successfully migrated '%s' from v%08X to v%08X", name, 0u, target);
  }
  return r;
}

int DataMigrations::CopyToBuffer(void* context, const uint8_t* record) {
  const CopyTarget* copy = static_cast<const CopyTarget*>(context);
  if (copy->length != 0)
    std::memcpy(copy->destination, record, copy->length);
  return 1;
}

int Correction_Settings_V00004194(const uint8_t* record) {
  if (g_correction_slot.filled) {
    LOG_E("Correction_Settings_V00004194 already filled!!!");
    return 0;
  }
  g_correction_slot.filled = true;
  util::Bytes in(record, kCorrectionSpan);
  for (size_t i = 0; i < 3; ++i)
    g_correction_slot.values[i] = util::ReadU32Le(in, kCorrectionOffsets[i]);
  return 1;
}

const CorrectionSlot& CurrentCorrectionSlot() {
  return g_correction_slot;
}

void ResetCorrectionSlotForTesting() {
  g_correction_slot = CorrectionSlot{};
}

}  // namespace settings
