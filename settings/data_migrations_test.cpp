#include "settings/data_migrations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_storage.h"
#include "settings/migration_table.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_temp_dir.h"
#include "util/byte_codec.h"

namespace settings {
namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// A small table of four layouts that grows, shrinks and keeps its size, with converters whose effect is easy
// to state independently: row 1 builds defaults, row 2 appends 0xB2 bytes and ends with the correction (like
// the step to 0x4194), row 3 keeps 24 bytes XOR 0x33 and reports 0, row 4 adds 1 to every byte.
constexpr uint32_t kV1 = 0x0A01, kV2 = 0x0A02, kV3 = 0x0A03, kV4 = 0x0A04;
constexpr uint32_t kS1 = 0x2900, kS2 = 0x2A00, kS3 = 24, kS4 = 24;
constexpr uint32_t kNotInTable = 0x0A07;

std::vector<std::string> g_trace;

uint8_t Default(size_t i) {
  return static_cast<uint8_t>(i * 13 + 5);
}

int Up1(uint8_t* newer, uint8_t*) {
  g_trace.push_back("up1");
  for (size_t i = 0; i < kS1; ++i)
    newer[i] = Default(i);
  return 1;
}
int Down1(uint8_t*, uint8_t*) {
  g_trace.push_back("down1");
  return 1;
}
int Up2(uint8_t* newer, uint8_t* older) {
  g_trace.push_back("up2");
  std::memset(newer, 0, kS2);
  std::memcpy(newer, older, kS1);
  std::memset(newer + kS1, 0xB2, kS2 - kS1);
  return Correction_Settings_V00004194(older);
}
int Down2(uint8_t* newer, uint8_t* older) {
  g_trace.push_back("down2");
  std::memcpy(older, newer, kS1);
  return 1;
}
int Up3(uint8_t* newer, uint8_t* older) {
  g_trace.push_back("up3");
  for (size_t i = 0; i < kS3; ++i)
    newer[i] = older[i] ^ 0x33;
  return 0;  // ignored by the engine
}
int Down3(uint8_t* newer, uint8_t* older) {
  g_trace.push_back("down3");
  std::memset(older, 0, kS2);
  for (size_t i = 0; i < kS3; ++i)
    older[i] = newer[i] ^ 0x33;
  older[kS2 - 1] = 0xD3;
  return 0;
}
int Up4(uint8_t* newer, uint8_t* older) {
  g_trace.push_back("up4");
  for (size_t i = 0; i < kS4; ++i)
    newer[i] = static_cast<uint8_t>(older[i] + 1);
  return 1;
}
int Down4(uint8_t* newer, uint8_t* older) {
  g_trace.push_back("down4");
  for (size_t i = 0; i < kS3; ++i)
    older[i] = static_cast<uint8_t>(newer[i] - 1);
  return 1;
}

constexpr MigrationEntry kRows[] = {
    {0, nullptr, nullptr, 0}, {kV1, Up1, Down1, kS1}, {kV2, Up2, Down2, kS2},
    {kV3, Up3, Down3, kS3},   {kV4, Up4, Down4, kS4},
};
const MigrationTable kTable{kRows, 5};
const MigrationTable kEmptyTable{nullptr, 0};
const MigrationTable kNoInitialRow{kRows + 1, 4};
constexpr MigrationEntry kZeroSizeTargetRows[] = {{0, nullptr, nullptr, 0}, {kV1, Up1, Down1, 0}};
const MigrationTable kZeroSizeTarget{kZeroSizeTargetRows, 2};
constexpr MigrationEntry kMissingConverterRows[] = {
    {0, nullptr, nullptr, 0}, {kV1, Up1, Down1, kS1}, {kV2, nullptr, nullptr, kS2}, {kV3, Up3, Down3, kS3}};
const MigrationTable kMissingConverter{kMissingConverterRows, 4};

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 7));
  return v;
}
Bytes Concat(const Bytes& a, const Bytes& b) {
  Bytes v = a;
  v.insert(v.end(), b.begin(), b.end());
  return v;
}

// Expected records, stated from the converters' descriptions above.
Bytes FactoryV4() {
  Bytes v(kS4);
  for (size_t i = 0; i < kS4; ++i)
    v[i] = static_cast<uint8_t>((Default(i) ^ 0x33) + 1);
  return v;
}
Bytes V4FromV3(const Bytes& v3) {
  Bytes v(kS4);
  for (size_t i = 0; i < kS4; ++i)
    v[i] = static_cast<uint8_t>(v3[i] + 1);
  return v;
}
Bytes V4FromV1(const Bytes& v1) {
  Bytes v(kS4);
  for (size_t i = 0; i < kS4; ++i)
    v[i] = static_cast<uint8_t>((v1[i] ^ 0x33) + 1);
  return v;
}
Bytes V1FromV4(const Bytes& v4) {
  Bytes v(kS1, 0);
  for (size_t i = 0; i < kS3; ++i)
    v[i] = static_cast<uint8_t>(v4[i] - 1) ^ 0x33;
  return v;
}
Bytes V2FromV4(const Bytes& v4) {
  Bytes v(kS2, 0);
  for (size_t i = 0; i < kS3; ++i)
    v[i] = static_cast<uint8_t>(v4[i] - 1) ^ 0x33;
  v[kS2 - 1] = 0xD3;
  return v;
}

using testsupport::LogCapture;

class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { openlog("t", LOG_PERROR, LOG_USER); }
  void SetUp() override {
    g_trace.clear();
    ResetCorrectionSlotForTesting();
  }
};

struct Sink {
  size_t size;
  int answer = 1;
  std::vector<Bytes> records;
  static int Take(void* context, const uint8_t* record) {
    Sink* self = static_cast<Sink*>(context);
    self->records.emplace_back(record, record + self->size);
    return self->answer;
  }
};

struct MigrateCase {
  const char* label = "";
  const MigrationTable* table = nullptr;
  uint32_t stored = 0;
  uint32_t target = 0;
  std::function<Bytes()> data = {};  // the stored bytes; none when empty
  bool nullData = false;             // pass a null pointer instead of the bytes
  MigrationResult result = MigrationResult::Failed;
  Lines messages = {};
  std::vector<std::string> trace = {};
  std::function<std::vector<Bytes>()> records = {};
  int sinkAnswer = 1;
};

class MigrateTest : public EngineTest, public ::testing::WithParamInterface<MigrateCase> {};

TEST_P(MigrateTest, Walk) {
  const MigrateCase& c = GetParam();
  Bytes data = c.data ? c.data() : Bytes{};
  const uint32_t target_size = [&]() -> uint32_t {
    for (size_t i = 0; i < c.table->count; ++i) {
      if (c.table->rows[i].version == c.target)
        return c.table->rows[i].recordSize;
    }
    return 0;
  }();
  Sink sink{target_size, c.sinkAnswer, {}};
  static const uint8_t kNoBytes = 0;  // a real pointer to zero stored bytes
  const uint8_t* pointer = c.nullData ? nullptr : data.empty() ? &kNoBytes : data.data();
  LogCapture log;
  MigrationResult r = DataMigrations::Migrate(c.stored, c.target, *c.table, pointer,
                                              static_cast<uint32_t>(data.size()), &sink, Sink::Take);
  EXPECT_EQ(log.Stop(), c.messages);
  EXPECT_EQ(r, c.result);
  EXPECT_EQ(g_trace, c.trace);
  EXPECT_EQ(sink.records, c.records ? c.records() : std::vector<Bytes>{});
}

const Bytes kV3a = Pattern(kS3, 0x40);
const Bytes kV3b = Pattern(kS3, 0x90);
const Bytes kV4a = Pattern(kS4, 0x17);

INSTANTIATE_TEST_SUITE_P(
    Cases, MigrateTest,
    ::testing::Values(
        MigrateCase{.label = "SameVersion_UnchangedWithoutTableOrData",
                    .table = &kEmptyTable,
                    .stored = kV3,
                    .target = kV3,
                    .nullData = true,
                    .result = MigrationResult::Unchanged},
        MigrateCase{.label = "NothingStored_BuiltFromDefaults",
                    .table = &kTable,
                    .stored = 0,
                    .target = kV4,
                    .nullData = true,
                    .result = MigrationResult::Migrated,
                    .trace = {"up1", "up2", "up3", "up4"},
                    .records = [] { return std::vector<Bytes>{FactoryV4()}; }},
        MigrateCase{.label = "StoredVersionWithoutData_ArgsError",
                    .table = &kTable,
                    .stored = kV3,
                    .target = kV4,
                    .nullData = true,
                    .result = MigrationResult::Failed,
                    .messages = {"[E] DataMigrations. args error"}},
        MigrateCase{.label = "EmptyTable",
                    .table = &kEmptyTable,
                    .stored = kV3,
                    .target = kV4,
                    .data = [] { return kV3a; },
                    .result = MigrationResult::Failed,
                    .messages = {"[E] DataMigrations. no migration found for stored"}},
        MigrateCase{.label = "StoredVersionUnknown_NoInitialRow",
                    .table = &kNoInitialRow,
                    .stored = kNotInTable,
                    .target = kV4,
                    .data = [] { return kV3a; },
                    .result = MigrationResult::Failed,
                    .messages = {"[E] DataMigrations. no migration found for stored"}},
        MigrateCase{.label = "StoredVersionUnknown_RestartsFromInitial",
                    .table = &kTable,
                    .stored = kNotInTable,
                    .target = kV4,
                    .data = [] { return kV3a; },
                    .result = MigrationResult::Migrated,
                    .messages = {"[E] DataMigrations. Restart from initial"},
                    .trace = {"up1", "up2", "up3", "up4"},
                    .records = [] { return std::vector<Bytes>{FactoryV4()}; }},
        MigrateCase{.label = "TargetMissing",
                    .table = &kTable,
                    .stored = kV3,
                    .target = 0x0A09,
                    .data = [] { return kV3a; },
                    .result = MigrationResult::Failed,
                    .messages = {"[E] DataMigrations. no migration found for current"}},
        MigrateCase{.label = "LengthNotWholeMultiple",
                    .table = &kTable,
                    .stored = kV3,
                    .target = kV4,
                    .data = [] { return Pattern(kS3 + 1, 1); },
                    .result = MigrationResult::Failed,
                    .messages = {"[E] DataMigrations. stored data does not match the migration"}},
        MigrateCase{.label = "KnownVersionOfLengthZero_LikeMismatch",
                    .table = &kTable,
                    .stored = kV3,
                    .target = kV4,
                    .data = nullptr,
                    .result = MigrationResult::Failed,
                    .messages = {"[E] DataMigrations. stored data does not match the migration"}},
        MigrateCase{.label = "TargetIsInitialRow_FromKnownVersion",
                    .table = &kTable,
                    .stored = kV3,
                    .target = 0,
                    .data = [] { return kV3a; },
                    .result = MigrationResult::Failed,
                    .messages = {"[E] DataMigrations. undefined behaviour"}},
        MigrateCase{.label = "TargetIsInitialRow_FromUnknownVersion",
                    .table = &kTable,
                    .stored = kNotInTable,
                    .target = 0,
                    .data = [] { return kV3a; },
                    .result = MigrationResult::Failed,
                    .messages = {"[E] DataMigrations. Restart from initial",
                                 "[E] DataMigrations. undefined behaviour"}},
        MigrateCase{.label = "OutputOfZeroBytes_FailsSilently",
                    .table = &kZeroSizeTarget,
                    .stored = 0,
                    .target = kV1,
                    .nullData = true,
                    .result = MigrationResult::Failed},
        MigrateCase{.label = "MissingConverterOnTheWay_FailsSilently",
                    .table = &kMissingConverter,
                    .stored = 0,
                    .target = kV3,
                    .nullData = true,
                    .result = MigrationResult::Failed,
                    .trace = {"up1"}},
        MigrateCase{.label = "TwoRecords_BothMigratedInOrder",
                    .table = &kTable,
                    .stored = kV3,
                    .target = kV4,
                    .data = [] { return Concat(kV3a, kV3b); },
                    .result = MigrationResult::Migrated,
                    .trace = {"up4", "up4"},
                    .records =
                        [] {
                          return std::vector<Bytes>{V4FromV3(kV3a), V4FromV3(kV3b)};
                        }},
        MigrateCase{.label = "SinkRefuses_StopsAfterFirstRecord",
                    .table = &kTable,
                    .stored = kV3,
                    .target = kV4,
                    .data = [] { return Concat(kV3a, kV3b); },
                    .result = MigrationResult::Failed,
                    .trace = {"up4"},
                    .records = [] { return std::vector<Bytes>{V4FromV3(kV3a)}; },
                    .sinkAnswer = 0},
        MigrateCase{.label = "StoredAboveTarget_WalksDownNewestFirst",
                    .table = &kTable,
                    .stored = kV4,
                    .target = kV1,
                    .data = [] { return kV4a; },
                    .result = MigrationResult::Migrated,
                    .trace = {"down4", "down3", "down2"},
                    .records = [] { return std::vector<Bytes>{V1FromV4(kV4a)}; }}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(EngineTest, CorrectionSlotFilledOnceWithItsMessage) {
  Bytes record(0x3FB4, 0);
  util::WriteU32Le(record, 0x284F, 0x11223344);
  util::WriteU32Le(record, 0x2853, 0x55667788);
  util::WriteU32Le(record, 0x273A, 0x99AABBCC);
  LogCapture log;
  EXPECT_EQ(Correction_Settings_V00004194(record.data()), 1);
  Bytes other(0x3FB4, 0x5A);
  EXPECT_EQ(Correction_Settings_V00004194(other.data()), 0);
  EXPECT_EQ(log.Stop(), Lines{"[E] Correction_Settings_V00004194 already filled!!!"});
  const CorrectionSlot& slot = CurrentCorrectionSlot();
  EXPECT_TRUE(slot.filled);
  EXPECT_EQ(slot.values[0], 0x11223344u);
  EXPECT_EQ(slot.values[1], 0x55667788u);
  EXPECT_EQ(slot.values[2], 0x99AABBCCu);
}

// Storage-backed cases run against the real file storage in a private folder.
class LoadAndMigrateTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(temp_.Valid());
    dir_ = temp_.Path();
    platform::SetFileStorageFolder(dir_);
  }
  void TearDown() override { ASSERT_TRUE(temp_.Remove()); }
  static void Put(uint32_t version, const Bytes& data) {
    ASSERT_NE(
        platform::StoreToFileStorage(version, kName, data.data(), static_cast<uint32_t>(data.size()), 0), 0);
  }
  // Runs LoadAndMigrate into a destination prefilled with 0xEE and returns it.
  Bytes Load(uint32_t target, uint32_t size, MigrationResult expected, const Lines& messages) {
    Bytes destination(size, 0xEE);
    LogCapture log;
    MigrationResult r = DataMigrations::LoadAndMigrate(kName, target, kTable, destination.data(), size);
    EXPECT_EQ(log.Stop(), messages);
    EXPECT_EQ(r, expected);
    return destination;
  }
  static std::string Success(uint32_t from, uint32_t to) {
    char line[96];
    std::snprintf(line, sizeof line, "[C] Successfully migrated 'rec.cfg' from v%08X to v%08X", from, to);
    return line;
  }

  static constexpr const char* kName = "rec.cfg";
  testsupport::ScopedTempDir temp_{"data_migrations_test."};
  std::string dir_;
};

TEST_F(LoadAndMigrateTest, NothingStored_BuiltFromDefaults) {
  EXPECT_EQ(Load(kV4, kS4, MigrationResult::Migrated, {Success(0, kV4)}), FactoryV4());
}

TEST_F(LoadAndMigrateTest, CurrentVersionAndSize_CopiedAsStoredWithoutMessage) {
  Put(kV4, kV4a);
  EXPECT_EQ(Load(kV4, kS4, MigrationResult::Unchanged, {}), kV4a);
  EXPECT_TRUE(g_trace.empty());
}

TEST_F(LoadAndMigrateTest, CurrentVersionOtherSize_RebuiltFromDefaults) {
  Put(kV4, Pattern(kS4 * 2, 3));
  EXPECT_EQ(Load(kV4, kS4, MigrationResult::Migrated,
                 {"[E] DataMigrations. wrong size of stored data", Success(0, kV4)}),
            FactoryV4());
}

TEST_F(LoadAndMigrateTest, UnknownVersion_RebuiltAndReportedWithStoredVersion) {
  Put(kNotInTable, kV4a);
  EXPECT_EQ(Load(kV4, kS4, MigrationResult::Migrated,
                 {"[E] DataMigrations. Restart from initial", Success(kNotInTable, kV4)}),
            FactoryV4());
}

TEST_F(LoadAndMigrateTest, LengthMismatchOrZero_RebuiltFromDefaults) {
  for (const Bytes& stored : {Pattern(kS3 - 1, 4), Bytes{}}) {
    SCOPED_TRACE(stored.size());
    ResetCorrectionSlotForTesting();
    Put(kV3, stored);
    EXPECT_EQ(Load(kV4, kS4, MigrationResult::Migrated,
                   {"[E] DataMigrations. stored data does not match the migration", Success(0, kV4)}),
              FactoryV4());
  }
}

TEST_F(LoadAndMigrateTest, TwoRecords_SecondStays) {
  Put(kV3, Concat(kV3a, kV3b));
  EXPECT_EQ(Load(kV4, kS4, MigrationResult::Migrated, {Success(kV3, kV4)}), V4FromV3(kV3b));
}

TEST_F(LoadAndMigrateTest, TwoRecordsThroughCorrection_SecondPassReportsFilledSlot) {
  Bytes first = Pattern(kS1, 0x21);
  Bytes second = Pattern(kS1, 0x63);
  Put(kV1, Concat(first, second));
  EXPECT_EQ(Load(kV4, kS4, MigrationResult::Migrated,
                 {"[E] Correction_Settings_V00004194 already filled!!!", Success(kV1, kV4)}),
            V4FromV1(second));
  EXPECT_EQ(CurrentCorrectionSlot().values[0], util::ReadU32Le(first, 0x284F));
  EXPECT_EQ(CurrentCorrectionSlot().values[2], util::ReadU32Le(first, 0x273A));
}

TEST_F(LoadAndMigrateTest, ReadFailure_LikeNothingStored) {
  Put(kV3, kV3a);
  // Damage the stored bytes behind the header: the info query still reports the record, the read fails.
  const std::string path = dir_ + "/" + kName;
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(-1, std::ios::end);
  f.put(static_cast<char>(kV3a.back() ^ 0xFF));
  f.close();
  EXPECT_EQ(Load(kV4, kS4, MigrationResult::Migrated, {Success(0, kV4)}), FactoryV4());
}

TEST_F(LoadAndMigrateTest, TargetMissing_FailsTwiceDestinationUntouched) {
  Put(kV3, kV3a);
  EXPECT_EQ(Load(0x0A09, kS4, MigrationResult::Failed,
                 {"[E] DataMigrations. no migration found for current",
                  "[E] DataMigrations. no migration found for current"}),
            Bytes(kS4, 0xEE));
}

TEST_F(LoadAndMigrateTest, StoredAboveTarget_WalkedDown) {
  Put(kV4, kV4a);
  EXPECT_EQ(Load(kV2, kS2, MigrationResult::Migrated, {Success(kV4, kV2)}), V2FromV4(kV4a));
}

// Stored inputs of the field against the process's own table, each with its result and its exact messages.
namespace real {

constexpr uint32_t kCurrent = 0x10250506;
constexpr const char* kName = "VelIntercomeV1.cfg";

Bytes Factory(uint32_t version, uint32_t size) {
  Sink sink{size, 1, {}};
  EXPECT_EQ(DataMigrations::Migrate(0, version, SettingsMigrationTable(), nullptr, 0, &sink, Sink::Take),
            MigrationResult::Migrated);
  ResetCorrectionSlotForTesting();
  return sink.records.empty() ? Bytes{} : sink.records[0];
}

struct StoredInput {
  const char* label;
  bool present;
  uint32_t version;
  std::function<Bytes()> bytes;
  bool damage;  // flip the last stored byte on disk: the read fails
  MigrationResult result;
  Lines messages;
};

std::string Success(uint32_t from) {
  char line[96];
  std::snprintf(line, sizeof line, "[C] Successfully migrated '%s' from v%08X to v%08X", kName, from,
                kCurrent);
  return line;
}

class RealStoredInputTest : public EngineTest, public ::testing::WithParamInterface<StoredInput> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(temp_.Valid());
    dir_ = temp_.Path();
    platform::SetFileStorageFolder(dir_);
  }
  void TearDown() override { ASSERT_TRUE(temp_.Remove()); }
  testsupport::ScopedTempDir temp_{"data_migrations_real."};
  std::string dir_;
};

TEST_P(RealStoredInputTest, LoadAndMigrate) {
  const StoredInput& c = GetParam();
  Bytes stored = c.bytes ? c.bytes() : Bytes{};
  ResetCorrectionSlotForTesting();
  if (c.present) {
    ASSERT_NE(platform::StoreToFileStorage(c.version, kName, stored.data(),
                                           static_cast<uint32_t>(stored.size()), 0),
              0);
  }
  if (c.damage) {
    std::fstream f(dir_ + "/" + kName, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(-1, std::ios::end);
    f.put(static_cast<char>(stored.back() ^ 0xFF));
  }
  Bytes destination(0x4B00, 0xEE);
  LogCapture log;
  MigrationResult r =
      DataMigrations::LoadAndMigrate(kName, kCurrent, SettingsMigrationTable(), destination.data(), 0x4B00);
  EXPECT_EQ(log.Stop(), c.messages);
  EXPECT_EQ(r, c.result);
  if (r == MigrationResult::Unchanged) {
    EXPECT_EQ(destination, stored);
  }
  EXPECT_NE(destination, Bytes(0x4B00, 0xEE));
}

Bytes Patterned(uint32_t size) {
  return Pattern(size, 0x3C);
}

INSTANTIATE_TEST_SUITE_P(
    Field, RealStoredInputTest,
    ::testing::Values(
        StoredInput{"NothingStored", false, 0, nullptr, false, MigrationResult::Migrated, {Success(0)}},
        StoredInput{"Current",
                    true,
                    kCurrent,
                    [] { return Patterned(0x4B00); },
                    false,
                    MigrationResult::Unchanged,
                    {}},
        StoredInput{"CurrentShortByOne",
                    true,
                    kCurrent,
                    [] { return Patterned(0x4B00 - 1); },
                    false,
                    MigrationResult::Migrated,
                    {"[E] DataMigrations. wrong size of stored data", Success(0)}},
        StoredInput{"GapVersion4168",
                    true,
                    0x4168,
                    [] { return Patterned(100); },
                    false,
                    MigrationResult::Migrated,
                    {"[E] DataMigrations. Restart from initial", Success(0x4168)}},
        StoredInput{"NewerThanAnyLayout",
                    true,
                    0x10250507,
                    [] { return Patterned(0x4B00); },
                    false,
                    MigrationResult::Migrated,
                    {"[E] DataMigrations. Restart from initial", Success(0x10250507)}},
        StoredInput{"V4193ShortByOne",
                    true,
                    0x4193,
                    [] { return Patterned(0x3FB4 - 1); },
                    false,
                    MigrationResult::Migrated,
                    {"[E] DataMigrations. stored data does not match the migration", Success(0)}},
        StoredInput{"V4193Empty",
                    true,
                    0x4193,
                    [] { return Bytes{}; },
                    false,
                    MigrationResult::Migrated,
                    {"[E] DataMigrations. stored data does not match the migration", Success(0)}},
        StoredInput{"V4193TwoRecords",
                    true,
                    0x4193,
                    [] { return Concat(Factory(0x4193, 0x3FB4), Factory(0x4193, 0x3FB4)); },
                    false,
                    MigrationResult::Migrated,
                    {"[E] Correction_Settings_V00004194 already filled!!!", Success(0x4193)}},
        StoredInput{"V10250318SameSizeOlder",
                    true,
                    0x10250318,
                    [] { return Factory(0x10250318, 0x4B00); },
                    false,
                    MigrationResult::Migrated,
                    {Success(0x10250318)}},
        StoredInput{"DamagedRecord_ReadFails",
                    true,
                    kCurrent,
                    [] { return Patterned(0x4B00); },
                    true,
                    MigrationResult::Migrated,
                    {Success(0)}}),
    [](const auto& p) { return std::string(p.param.label); });

}  // namespace real

}  // namespace
}  // namespace settings
