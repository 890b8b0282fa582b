#include "settings/settings_storage.h"

#include "log/log.h"
#include "platform/file_storage.h"
#include "settings/data_migrations.h"

namespace settings {

SettingsStorage::SettingsStorage(Mode mode, const settings::MigrationTable& table,
                                 const timer::OneShotFactory& makeTimer)
    : readOnly_(mode == Mode::kReadOnly),
      table_(table),
      delayTimer_(makeTimer(kStoreDelayMs, &SettingsStorage::OnDelayElapsed, this)) {
  record_.fill(0);
}

SettingsStorage::~SettingsStorage() {
  // First, so that no delayed store runs on a storage being taken apart.
  delayTimer_.reset();
}

void SettingsStorage::Store() {
  if (readOnly_)
    return;
  (void)platform::StoreToFileStorage(kVersion, kStorageName, record_.data(), kRecordSize, 0);
}

void SettingsStorage::Load() {
  record_.fill(0);
  const settings::MigrationResult result =
      settings::DataMigrations::LoadAndMigrate(kStorageName, kVersion, table_, record_.data(), kRecordSize);
  if (result == settings::MigrationResult::Migrated)
    Store();
}

void SettingsStorage::StoreWithDelay() {
  Store();
  LOG_I("SettingsStorage::Store with delay");
}

void SettingsStorage::OnDelayElapsed(void* self) {
  static_cast<SettingsStorage*>(self)->StoreWithDelay();
}

}  // namespace settings
