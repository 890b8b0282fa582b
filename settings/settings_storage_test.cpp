#include "settings/settings_storage.h"

#include <gtest/gtest.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_storage.h"
#include "settings/data_migrations.h"
#include "tests/support/manual_one_shot.h"
#include "tests/support/scoped_temp_dir.h"

namespace settings {

namespace {

constexpr SettingsStorage::Mode kReadOnly = SettingsStorage::Mode::kReadOnly;
constexpr SettingsStorage::Mode kWritable = SettingsStorage::Mode::kWritable;

using Bytes = std::vector<uint8_t>;

// A two-layout table ending in the current layout: the old layout is 16 bytes of defaults, the step up keeps
// them and marks the last byte of the current record.
constexpr uint32_t kOld = 0x4167;
constexpr uint32_t kOldSize = 16;
constexpr uint8_t kMarker = 0x5C;

int UpOld(uint8_t* newer, uint8_t*) {
  for (uint32_t i = 0; i < kOldSize; ++i)
    newer[i] = static_cast<uint8_t>(0xA0 + i);
  return 1;
}
int UpCurrent(uint8_t* newer, uint8_t* older) {
  std::memset(newer, 0, SettingsStorage::kRecordSize);
  std::memcpy(newer, older, kOldSize);
  newer[SettingsStorage::kRecordSize - 1] = kMarker;
  return 1;
}
int Down(uint8_t*, uint8_t*) {
  return 1;
}

constexpr settings::MigrationEntry kRows[] = {
    {0, nullptr, nullptr, 0},
    {kOld, UpOld, Down, kOldSize},
    {SettingsStorage::kVersion, UpCurrent, Down, SettingsStorage::kRecordSize},
};
const settings::MigrationTable kTable{kRows, 3};
// The step to the current layout is missing: every load fails.
constexpr settings::MigrationEntry kBrokenRows[] = {
    {0, nullptr, nullptr, 0},
    {kOld, UpOld, Down, kOldSize},
    {SettingsStorage::kVersion, nullptr, nullptr, SettingsStorage::kRecordSize},
};
const settings::MigrationTable kBrokenTable{kBrokenRows, 3};

Bytes Migrated(const Bytes& old) {
  Bytes v(SettingsStorage::kRecordSize, 0);
  std::memcpy(v.data(), old.data(), kOldSize);
  v.back() = kMarker;
  return v;
}

// Counts the calls that reach the virtual `Store` slot, then stores as the base does.
class CountingStorage : public SettingsStorage {
 public:
  using SettingsStorage::SettingsStorage;
  void Store() override {
    ++stores;
    SettingsStorage::Store();
  }
  std::atomic<int> stores{0};
};

class SettingsStorageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { openlog("t", LOG_PERROR, LOG_USER); }
  void SetUp() override {
    ASSERT_TRUE(temp_.Valid());
    dir_ = temp_.Path();
    platform::SetFileStorageFolder(dir_);
  }
  void TearDown() override { ASSERT_TRUE(temp_.Remove()); }

  static void Put(uint32_t version, const Bytes& data) {
    ASSERT_NE(platform::StoreToFileStorage(version, SettingsStorage::kStorageName, data.data(),
                                           static_cast<uint32_t>(data.size()), 0),
              0);
  }
  // What the persistent storage holds: present, version and bytes.
  struct Stored {
    bool present;
    uint32_t version;
    Bytes bytes;
  };
  static Stored Get() {
    platform::StorageInfo info{};
    platform::GetFileStorageInfo(SettingsStorage::kStorageName, &info, 0);
    Stored s{info.present != 0, info.version, Bytes(info.size)};
    if (s.present && !platform::ReadFromFileStorage(info.version, SettingsStorage::kStorageName,
                                                    s.bytes.data(), info.size, 0)) {
      s.present = false;
    }
    return s;
  }
  static Bytes RecordOf(const SettingsStorage& s) { return Bytes(s.Record().begin(), s.Record().end()); }

  testsupport::ScopedTempDir temp_{"settings_storage_test."};
  std::string dir_;
  const Bytes old_ = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

TEST_F(SettingsStorageTest, ConstructedRecordIsZeroAndNothingIsStored) {
  CountingStorage storage(kWritable, kTable);
  EXPECT_EQ(RecordOf(storage), Bytes(SettingsStorage::kRecordSize, 0));
  EXPECT_FALSE(Get().present);
}

TEST_F(SettingsStorageTest, ReadOnly_OlderRecordMigratedInMemoryOnly) {
  Put(kOld, old_);
  CountingStorage storage(kReadOnly, kTable);
  storage.Load();
  EXPECT_EQ(RecordOf(storage), Migrated(old_));
  // The store slot is reached once, and writes nothing: the old record stays stored in its version.
  EXPECT_EQ(storage.stores, 1);
  Stored s = Get();
  EXPECT_TRUE(s.present);
  EXPECT_EQ(s.version, kOld);
  EXPECT_EQ(s.bytes, old_);
}

TEST_F(SettingsStorageTest, ReadOnly_NothingStoredStaysNothingStored) {
  CountingStorage storage(kReadOnly, kTable);
  storage.Load();
  EXPECT_EQ(RecordOf(storage)[0], 0xA0);
  EXPECT_FALSE(Get().present);
}

TEST_F(SettingsStorageTest, Writable_OlderRecordStoredOnceInCurrentVersion) {
  Put(kOld, old_);
  CountingStorage storage(kWritable, kTable);
  storage.Load();
  EXPECT_EQ(storage.stores, 1);
  Stored s = Get();
  EXPECT_TRUE(s.present);
  EXPECT_EQ(s.version, SettingsStorage::kVersion);
  EXPECT_EQ(s.bytes, Migrated(old_));
  EXPECT_EQ(RecordOf(storage), Migrated(old_));
}

TEST_F(SettingsStorageTest, Writable_NothingStoredBuiltAndStoredOnce) {
  CountingStorage storage(kWritable, kTable);
  storage.Load();
  EXPECT_EQ(storage.stores, 1);
  Bytes defaults(kOldSize);
  for (uint32_t i = 0; i < kOldSize; ++i)
    defaults[i] = static_cast<uint8_t>(0xA0 + i);
  EXPECT_EQ(Get().bytes, Migrated(defaults));
}

TEST_F(SettingsStorageTest, Writable_CurrentRecordUnchangedIsNotStored) {
  Bytes current(SettingsStorage::kRecordSize);
  for (size_t i = 0; i < current.size(); ++i)
    current[i] = static_cast<uint8_t>(i * 3 + 1);
  Put(SettingsStorage::kVersion, current);
  CountingStorage storage(kWritable, kTable);
  storage.Load();
  EXPECT_EQ(storage.stores, 0);
  EXPECT_EQ(RecordOf(storage), current);
}

TEST_F(SettingsStorageTest, BothAttemptsFail_RecordClearedNothingStored) {
  Put(kOld, old_);
  CountingStorage storage(kWritable, kBrokenTable);
  std::memset(storage.Record().data(), 0x77, SettingsStorage::kRecordSize);
  storage.Load();
  EXPECT_EQ(storage.stores, 0);
  EXPECT_EQ(RecordOf(storage), Bytes(SettingsStorage::kRecordSize, 0));
  EXPECT_EQ(Get().version, kOld);
}

// Delayed stores with a timer the test fires: the request arms the 5 s timer and writes nothing; each expiry
// stores once and logs the line; a read-only storage logs it and writes nothing.
TEST_F(SettingsStorageTest, DelayedStoreWritesOnlyWhenTheTimerExpires) {
  testsupport::ManualTimers timers;
  CountingStorage storage(kWritable, kTable, timers.Factory());
  ASSERT_EQ(timers.Count(), 1u);
  testsupport::ManualOneShot& delay = timers.At(0);
  EXPECT_EQ(delay.Interval(), SettingsStorage::kStoreDelayMs);
  EXPECT_FALSE(delay.IsRunning());

  storage.Record()[0] = 0x42;
  storage.RequestDelayedStore();
  storage.RequestDelayedStore();  // a second request restarts the same countdown
  EXPECT_EQ(delay.Starts(), 2);
  EXPECT_EQ(storage.stores, 0);
  EXPECT_FALSE(Get().present);

  testing::internal::CaptureStderr();
  ASSERT_TRUE(delay.Fire());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "t: [I] SettingsStorage::Store with delay\n");
  EXPECT_EQ(storage.stores, 1);
  Stored s = Get();
  ASSERT_TRUE(s.present);
  EXPECT_EQ(s.version, SettingsStorage::kVersion);
  EXPECT_EQ(s.bytes, RecordOf(storage));
  EXPECT_FALSE(delay.Fire()) << "one expiry per request";

  storage.Record()[0] = 0x43;
  storage.RequestDelayedStore();
  ASSERT_TRUE(delay.Fire());
  EXPECT_EQ(storage.stores, 2);
  EXPECT_EQ(Get().bytes[0], 0x43);
}

TEST_F(SettingsStorageTest, DelayedStoreOnReadOnlyLogsAndWritesNothing) {
  testsupport::ManualTimers timers;
  CountingStorage storage(kReadOnly, kTable, timers.Factory());
  storage.RequestDelayedStore();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(timers.At(0).Fire());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "t: [I] SettingsStorage::Store with delay\n");
  EXPECT_EQ(storage.stores, 1);
  EXPECT_FALSE(Get().present);
}

// The local log lines of the migration engine and the storage, spelled out. Each row produces its lines the
// way the process does; the captured lines are compared without the identity "t: ".
TEST_F(SettingsStorageTest, LogTextsExactlyAsWritten) {
  const Bytes older = old_;
  const auto migrate = [](uint32_t stored, uint32_t target, const settings::MigrationTable& table,
                          const uint8_t* data, uint32_t length) {
    Bytes out(SettingsStorage::kRecordSize);
    settings::CopyTarget copy{out.data(), static_cast<uint32_t>(out.size())};
    (void)settings::DataMigrations::Migrate(stored, target, table, data, length, &copy,
                                            settings::DataMigrations::CopyToBuffer);
  };
  const auto load = [] {
    Bytes out(SettingsStorage::kRecordSize);
    (void)settings::DataMigrations::LoadAndMigrate(SettingsStorage::kStorageName, SettingsStorage::kVersion,
                                                   kTable, out.data(), SettingsStorage::kRecordSize);
  };
  const settings::MigrationTable empty{nullptr, 0};
  testsupport::ManualTimers timers;
  CountingStorage storage(kReadOnly, kTable, timers.Factory());
  Bytes slotRecord(0x3FB4, 0);

  struct Case {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no stored bytes",
       [&] { migrate(kOld, SettingsStorage::kVersion, kTable, nullptr, kOldSize); },
       {"[E] DataMigrations. args error"}},
      {"empty table",
       [&] { migrate(kOld, SettingsStorage::kVersion, empty, older.data(), kOldSize); },
       {"[E] DataMigrations. no migration found for stored"}},
      {"unknown stored version",
       [&] { migrate(0x4168, SettingsStorage::kVersion, kTable, older.data(), kOldSize); },
       {"[E] DataMigrations. Restart from initial"}},
      {"unknown target version",
       [&] { migrate(kOld, 0x4168, kTable, older.data(), kOldSize); },
       {"[E] DataMigrations. no migration found for current"}},
      {"stored size off the row",
       [&] { migrate(kOld, SettingsStorage::kVersion, kTable, older.data(), kOldSize - 1); },
       {"[E] DataMigrations. stored data does not match the migration"}},
      {"initial row as target",
       [&] { migrate(kOld, 0, kTable, older.data(), kOldSize); },
       {"[E] DataMigrations. undefined behaviour"}},
      {"older record loaded",
       [&] {
         Put(kOld, older);
         load();
       },
       {"[C] Successfully migrated 'VelIntercomeV1.cfg' from v00004167 to v10250506"}},
      {"current version of the wrong size",
       [&] {
         Put(SettingsStorage::kVersion, older);
         load();
       },
       {"[E] DataMigrations. wrong size of stored data",
        "[C] Successfully migrated 'VelIntercomeV1.cfg' from v00000000 to v10250506"}},
      {"correction slot filled twice",
       [&] {
         settings::ResetCorrectionSlotForTesting();
         (void)settings::Correction_Settings_V00004194(slotRecord.data());
         (void)settings::Correction_Settings_V00004194(slotRecord.data());
         settings::ResetCorrectionSlotForTesting();
       },
       {"[E] Correction_Settings_V00004194 already filled!!!"}},
      {"delayed store",
       [&] {
         storage.RequestDelayedStore();
         (void)timers.At(0).Fire();
       },
       {"[I] SettingsStorage::Store with delay"}},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    c.run();
    std::istringstream in(testing::internal::GetCapturedStderr());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line.rfind("t: ", 0) == 0 ? line.substr(3) : line);
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

// With the process's own table: a stored 0x4193 record (built from defaults and walked up to 0x4193) is
// brought to the current layout and, on a writable storage, stored once in the current version.
TEST_F(SettingsStorageTest, RealTable_OlderRecordStoredOnceInCurrentVersion) {
  settings::ResetCorrectionSlotForTesting();
  struct Collect {
    Bytes bytes;
    static int Take(void* context, const uint8_t* record) {
      static_cast<Collect*>(context)->bytes.assign(record, record + 0x3FB4);
      return 1;
    }
  } older;
  ASSERT_EQ(settings::DataMigrations::Migrate(0, 0x4193, settings::SettingsMigrationTable(), nullptr, 0,
                                              &older, Collect::Take),
            settings::MigrationResult::Migrated);
  Put(0x4193, older.bytes);

  CountingStorage readOnly(kReadOnly);
  readOnly.Load();
  EXPECT_EQ(Get().version, 0x4193u);

  CountingStorage storage(kWritable);
  storage.Load();
  EXPECT_EQ(storage.stores, 1);
  Stored s = Get();
  EXPECT_EQ(s.version, SettingsStorage::kVersion);
  EXPECT_EQ(s.bytes, RecordOf(storage));
  EXPECT_EQ(RecordOf(readOnly), RecordOf(storage));
  EXPECT_NE(RecordOf(storage), Bytes(SettingsStorage::kRecordSize, 0));
}

// The real delay timer (the one real-time test): nothing is written at the request, the record is written
// once the delay has passed.
TEST_F(SettingsStorageTest, DelayedStoreWritesAfterTheDelay) {
  std::string log;
  {
    CountingStorage storage(kWritable, kTable);
    storage.Record()[0] = 0x42;
    testing::internal::CaptureStderr();
    storage.RequestDelayedStore();
    EXPECT_FALSE(Get().present);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Get().present && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(storage.stores, 1);
  }  // the destructor waits for the callback, and with it the log line
  log = testing::internal::GetCapturedStderr();
  Stored s = Get();
  ASSERT_TRUE(s.present);
  EXPECT_EQ(s.bytes[0], 0x42);
  EXPECT_EQ(log, "t: [I] SettingsStorage::Store with delay\n");
}

}  // namespace

}  // namespace settings
