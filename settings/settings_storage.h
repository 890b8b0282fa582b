#pragma once
// The panel's settings record in the current layout, loaded at start from the persistent storage (a record of
// any older layout is brought to the current one by the migration engine) and written back by `Store`.
//
// In the Updater process the storage is created read-only: it loads and migrates the record but never writes
// it back. The record is a plain byte image without header (layout in settings/settings_record.h); users hold
// a pointer to the storage and read or write its fields in place.
//
// Threads: `Load` runs on the main thread during start-up. `StoreWithDelay` runs on the delay timer's thread
// ("timer"). No lock guards the record: its users keep writes and `Store` apart, so the storage has no lock.

#include <cstdint>
#include <memory>
#include <span>

#include "settings/migration_entry.h"
#include "settings/migration_table.h"
#include "settings/settings_record.h"
#include "updater/timer/one_shot.h"

namespace settings {

class SettingsStorage {
 public:
  static constexpr const char* kStorageName = "VelIntercomeV1.cfg";
  static constexpr uint32_t kVersion = settings::kCurrentSettingsVersion;
  static constexpr uint32_t kRecordSize = settings::kCurrentSettingsSize;
  static constexpr uint32_t kStoreDelayMs = 5000;

  // Whether `Store` writes to the persistent storage.
  enum class Mode { kReadOnly, kWritable };

  // Keeps the mode, creates the delay timer through `makeTimer` (a real timer's thread starts now; the timer
  // stays stopped until a delayed store is requested) and clears the record to zero bytes. `table` is the
  // version table to migrate through; its last row must be the current layout.
  explicit SettingsStorage(Mode mode,
                           const settings::MigrationTable& table = settings::SettingsMigrationTable(),
                           const timer::OneShotFactory& makeTimer = timer::MakeOneShotTimer);

  // Ends the delay timer's thread (waiting for a delayed store in progress); the record is not stored.
  virtual ~SettingsStorage();

  SettingsStorage(const SettingsStorage&) = delete;
  SettingsStorage& operator=(const SettingsStorage&) = delete;

  // Writes the record with the current version under the storage name, unless read-only. Its result is not
  // looked at.
  virtual void Store();

  // Clears the record and loads it through the migration engine; after a migration calls `Store` (which
  // writes nothing when read-only). Never fails: after a failed load the record is all zero bytes.
  virtual void Load();

  // The delay timer's callback: calls `Store`, then logs "[I] SettingsStorage::Store with delay".
  void StoreWithDelay();

  // Requests a delayed store: it happens kStoreDelayMs from now; a further request during the wait pushes it
  // back to kStoreDelayMs after that request.
  void RequestDelayedStore() { delayTimer_->Start(); }

  bool ReadOnly() const { return readOnly_; }

  std::span<uint8_t, kRecordSize> Record() { return record_; }
  std::span<const uint8_t, kRecordSize> Record() const { return record_; }

 private:
  static void OnDelayElapsed(void* self);

  const bool readOnly_;
  const settings::MigrationTable& table_;
  settings::SettingsRecord record_{};
  std::unique_ptr<timer::OneShot> delayTimer_;
};

}  // namespace settings
