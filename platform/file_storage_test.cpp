#include "platform/file_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"

namespace platform {
namespace {

constexpr const char* kName = "VelIntercomeV1.cfg";

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

class FileStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Valid());
    root_ = temp_.Path();
    dir_ = root_ + "/storage";
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    SetFileStorageFolder(dir_);
  }
  void TearDown() override {
    SetStoreStepHookForTesting(nullptr);
    ASSERT_TRUE(temp_.Remove());
  }

  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

  std::vector<uint8_t> FileBytes(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFileBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::set<std::string> Entries(const std::string& dir) const {
    std::set<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
      return names;
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..")
        names.insert(n);
    }
    closedir(d);
    return names;
  }

  // Reads back with the info the storage reports, as the migration engine does.
  bool ReadsBack(const std::vector<uint8_t>& expected, uint32_t version) const {
    StorageInfo info{};
    GetFileStorageInfo(kName, &info, 0);
    if (!info.present || info.size != expected.size() || info.version != version)
      return false;
    std::vector<uint8_t> got(info.size);
    if (ReadFromFileStorage(info.version, kName, got.data(), info.size, 0) == 0)
      return false;
    return got == expected;
  }

  testsupport::ScopedTempDir temp_{"file_storage_test."};
  std::string root_;
  std::string dir_;
};

TEST_F(FileStorageTest, RoundTripKeepsBytesVersionAndLength) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{19200}}) {
    SCOPED_TRACE(size);
    auto data = Pattern(size, static_cast<uint8_t>(size));
    ASSERT_NE(StoreToFileStorage(0x10250506, kName, data.data(), static_cast<uint32_t>(size), 0), 0);
    EXPECT_TRUE(ReadsBack(data, 0x10250506));
  }
  // A second store replaces the record, version and length included, and leaves no other file behind.
  auto older = Pattern(16308, 3);
  ASSERT_NE(StoreToFileStorage(0x4193, kName, older.data(), static_cast<uint32_t>(older.size()), 0), 0);
  EXPECT_TRUE(ReadsBack(older, 0x4193));
  EXPECT_EQ(Entries(dir_), std::set<std::string>{kName});
}

TEST_F(FileStorageTest, MissingRecordIsNotPresent) {
  StorageInfo info{7, 7, 7};
  EXPECT_EQ(GetFileStorageInfo(kName, &info, 0), 0);
  EXPECT_EQ(info.present, 0u);
  EXPECT_EQ(info.size, 0u);
  uint8_t buffer[4];
  EXPECT_EQ(ReadFromFileStorage(0, kName, buffer, 0, 0), 0);
}

TEST_F(FileStorageTest, ReadWithAnotherVersionOrLengthFails) {
  auto data = Pattern(64, 9);
  ASSERT_NE(StoreToFileStorage(0x4194, kName, data.data(), 64, 0), 0);
  std::vector<uint8_t> buffer(65);
  EXPECT_EQ(ReadFromFileStorage(0x4195, kName, buffer.data(), 64, 0), 0);
  EXPECT_EQ(ReadFromFileStorage(0x4194, kName, buffer.data(), 63, 0), 0);
  EXPECT_EQ(ReadFromFileStorage(0x4194, kName, buffer.data(), 65, 0), 0);
  EXPECT_NE(ReadFromFileStorage(0x4194, kName, buffer.data(), 64, 0), 0);
}

// What else may sit under the record's name: each reads as absent, at once (a FIFO must not block the open,
// a sparse file claiming more than the cap must not be allocated). A record of exactly the cap still reads.
TEST_F(FileStorageTest, NonRegularLinkedOrOversizedFilesReadAsAbsent) {
  const std::string path = dir_ + "/" + kName;
  const auto header = [&](uint32_t length) {
    std::vector<uint8_t> h = {'U', 'P', 'S', 'T', 1, 0, 0, 0, 6, 5, 0x25, 0x10};
    for (int i = 0; i < 4; ++i)
      h.push_back(static_cast<uint8_t>(length >> (8 * i)));
    h.resize(20, 0);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(h.data()), 20);
    ASSERT_EQ(truncate(path.c_str(), 20 + static_cast<off_t>(length)), 0);
  };
  const auto good = Pattern(64, 5);
  struct Case {
    const char* label;
    std::function<void()> plant;
  } cases[] = {
      {"fifo", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
      {"link_to_a_good_record",
       [&] {
         ASSERT_NE(StoreToFileStorage(0x4194, "other.cfg", good.data(), 64, 0), 0);
         ASSERT_EQ(symlink((dir_ + "/other.cfg").c_str(), path.c_str()), 0);
       }},
      {"sparse_over_the_cap", [&] { header(kMaxStoredLength + 1); }},
      {"sparse_gigabyte", [&] { header(1u << 30); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    unlink(path.c_str());
    c.plant();
    StorageInfo info{7, 7, 7};
    EXPECT_EQ(GetFileStorageInfo(kName, &info, 0), 0);
    EXPECT_EQ(info.present, 0u);
    std::vector<uint8_t> buffer(64);
    EXPECT_EQ(ReadFromFileStorage(0x4194, kName, buffer.data(), 64, 0), 0);
  }
  unlink(path.c_str());
  const auto largest = Pattern(kMaxStoredLength, 8);
  ASSERT_NE(StoreToFileStorage(0x10250506, kName, largest.data(), kMaxStoredLength, 0), 0);
  EXPECT_TRUE(ReadsBack(largest, 0x10250506));
}

// Damage done to the stored file, and whether the info query still reports a record (the read must fail
// either way).
struct DamageCase {
  const char* label;
  void (*damage)(std::vector<uint8_t>& file);
  bool info_present;
};

class FileStorageDamageTest : public FileStorageTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(FileStorageDamageTest, DamagedFileReadsAsFailure) {
  auto data = Pattern(100, 5);
  ASSERT_NE(StoreToFileStorage(0x4167, kName, data.data(), 100, 0), 0);
  auto file = FileBytes(kName);
  GetParam().damage(file);
  WriteFileBytes(kName, file);

  StorageInfo info{};
  GetFileStorageInfo(kName, &info, 0);
  EXPECT_EQ(info.present != 0, GetParam().info_present);
  std::vector<uint8_t> buffer(100);
  EXPECT_EQ(ReadFromFileStorage(0x4167, kName, buffer.data(), 100, 0), 0);
  if (info.present) {
    std::vector<uint8_t> as_reported(info.size);
    EXPECT_EQ(ReadFromFileStorage(info.version, kName, as_reported.data(), info.size, 0), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, FileStorageDamageTest,
    ::testing::Values(DamageCase{"FlippedPayloadByte", [](std::vector<uint8_t>& f) { f[20 + 50] ^= 0x01; },
                                 true},
                      DamageCase{"FlippedLastByte", [](std::vector<uint8_t>& f) { f.back() ^= 0x80; }, true},
                      DamageCase{"FlippedVersionByte", [](std::vector<uint8_t>& f) { f[8] ^= 0x01; }, true},
                      DamageCase{"FlippedChecksumByte", [](std::vector<uint8_t>& f) { f[16] ^= 0x01; }, true},
                      DamageCase{"FlippedLengthByte", [](std::vector<uint8_t>& f) { f[12] ^= 0x01; }, false},
                      DamageCase{"FlippedMagic", [](std::vector<uint8_t>& f) { f[0] ^= 0x20; }, false},
                      DamageCase{"OtherFormat", [](std::vector<uint8_t>& f) { f[4] = 2; }, false},
                      DamageCase{"TruncatedByOne", [](std::vector<uint8_t>& f) { f.pop_back(); }, false},
                      DamageCase{"TruncatedToHeader", [](std::vector<uint8_t>& f) { f.resize(20); }, false},
                      DamageCase{"TruncatedInHeader", [](std::vector<uint8_t>& f) { f.resize(11); }, false},
                      DamageCase{"Empty", [](std::vector<uint8_t>& f) { f.clear(); }, false},
                      DamageCase{"TrailingByte", [](std::vector<uint8_t>& f) { f.push_back(0); }, false}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(FileStorageTest, UnsafeNamesAreRefused) {
  const std::string long_name(201, 'a');
  const char* names[] = {nullptr,          "", ".", "..", "../escape", "a/b", "/tmp/abs", ".hidden",
                         long_name.c_str()};
  uint8_t data[4] = {1, 2, 3, 4};
  for (const char* name : names) {
    SCOPED_TRACE(name ? name : "(null)");
    EXPECT_FALSE(IsSafeStorageName(name));
    EXPECT_EQ(StoreToFileStorage(1, name, data, 4, 0), 0);
    StorageInfo info{1, 1, 1};
    EXPECT_EQ(GetFileStorageInfo(name, &info, 0), 0);
    EXPECT_EQ(info.present, 0u);
    EXPECT_EQ(ReadFromFileStorage(1, name, data, 4, 0), 0);
  }
  EXPECT_TRUE(Entries(dir_).empty());
  EXPECT_EQ(Entries(root_), std::set<std::string>{"storage"});
  EXPECT_TRUE(IsSafeStorageName(std::string(200, 'a').c_str()));
  EXPECT_TRUE(IsSafeStorageName("a..b"));
}

// A power cut at each point of a store, simulated by ending a child process there.
struct CrashCase {
  const char* label;
  StoreStep step;
  bool new_record_expected;
};

class FileStorageCrashTest : public FileStorageTest, public ::testing::WithParamInterface<CrashCase> {};

StoreStep g_crash_step;

TEST_P(FileStorageCrashTest, CrashLeavesOldOrNewRecordNeverAMix) {
  auto old_data = Pattern(16308, 1);
  auto new_data = Pattern(19200, 2);
  ASSERT_NE(StoreToFileStorage(0x4193, kName, old_data.data(), 16308, 0), 0);

  g_crash_step = GetParam().step;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetStoreStepHookForTesting([](StoreStep step) {
      if (step == g_crash_step)
        _exit(42);
    });
    StoreToFileStorage(0x10250506, kName, new_data.data(), 19200, 0);
    _exit(0);  // the crash point was not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 42);

  if (GetParam().new_record_expected) {
    EXPECT_TRUE(ReadsBack(new_data, 0x10250506));
  } else {
    EXPECT_TRUE(ReadsBack(old_data, 0x4193));
  }
  // The next store succeeds beside any leftover temporary file, which is a hidden name, never a record.
  ASSERT_NE(StoreToFileStorage(0x10250506, kName, new_data.data(), 19200, 0), 0);
  EXPECT_TRUE(ReadsBack(new_data, 0x10250506));
  for (const std::string& entry : Entries(dir_))
    EXPECT_TRUE(entry == kName || entry.rfind(std::string(".") + kName + ".", 0) == 0) << entry;
}

INSTANTIATE_TEST_SUITE_P(KillPoints, FileStorageCrashTest,
                         ::testing::Values(CrashCase{"AfterHeader", StoreStep::kHeaderWritten, false},
                                           CrashCase{"BeforeRename", StoreStep::kTempSynced, false},
                                           CrashCase{"AfterRename", StoreStep::kRenamed, true}),
                         [](const auto& p) { return std::string(p.param.label); });

// Two processes storing the same name at once: each store has a temporary file of its own, so the record
// afterwards is one of the two, whole.
TEST_F(FileStorageTest, ConcurrentStoresFromTwoProcessesLeaveOneRecordWhole) {
  const auto a = Pattern(16308, 3);
  const auto b = Pattern(19200, 4);
  int damaged = 0;
  for (int round = 0; round < 200; ++round) {
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t children[2];
    for (int which = 0; which < 2; ++which) {
      children[which] = fork();
      ASSERT_GE(children[which], 0);
      if (children[which] == 0) {
        close(gate[1]);
        char c;
        // Returns (0, end of file) once the parent closes its end: both children start together.
        if (read(gate[0], &c, 1) < 0)
          _exit(2);
        const auto& data = which == 0 ? a : b;
        const uint32_t version = which == 0 ? 0x4193 : 0x10250506;
        _exit(StoreToFileStorage(version, kName, data.data(), static_cast<uint32_t>(data.size()), 0) ? 0 : 1);
      }
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    if (!ReadsBack(a, 0x4193) && !ReadsBack(b, 0x10250506))
      ++damaged;
  }
  EXPECT_EQ(damaged, 0) << "of 200";
  for (const std::string& entry : Entries(dir_))
    EXPECT_EQ(entry, kName);
}

TEST_F(FileStorageTest, StoreIntoMissingFolderFails) {
  SetFileStorageFolder(root_ + "/absent");
  uint8_t data[1] = {1};
  EXPECT_EQ(StoreToFileStorage(1, kName, data, 1, 0), 0);
}

}  // namespace
}  // namespace platform
