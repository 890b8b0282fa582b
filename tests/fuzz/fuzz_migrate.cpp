// Arbitrary bytes as stored records of every version, walked up or down to any other version of the table.
// Byte 0 picks the stored row, byte 1 the target row; the rest is the stored data, whatever its length.
#include <syslog.h>

#include <vector>

#include "settings/data_migrations.h"
#include "settings/migration_table.h"

namespace {
struct Sink {
  uint32_t size;
  uint32_t records;
};
int Count(void* context, const uint8_t* record) {
  auto* sink = static_cast<Sink*>(context);
  volatile uint8_t touch = record[0] ^ record[sink->size - 1];  // the whole target record is readable
  (void)touch;
  ++sink->records;
  return 1;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setlogmask(LOG_UPTO(LOG_EMERG));  // the engine's messages are not what is tested here
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  const settings::MigrationTable& table = settings::SettingsMigrationTable();
  const auto& from = table.rows[data[0] % table.count];
  const auto& to = table.rows[1 + data[1] % (table.count - 1)];  // never the initial row
  std::vector<uint8_t> stored(data + 2, data + size);            // exactly as long as given
  settings::ResetCorrectionSlotForTesting();
  Sink sink{to.recordSize, 0};
  settings::DataMigrations::Migrate(from.version, to.version, table, stored.empty() ? nullptr : stored.data(),
                                    static_cast<uint32_t>(stored.size()), &sink, Count);
  return 0;
}
