#include "platform/local_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "tests/support/scoped_temp_dir.h"

namespace platform {
namespace {

// Each kind of entry at the path, and what the reader makes of it; none of them blocks.
TEST(LocalFile, OnlyASmallRegularFileOfTheRightOwnerNotWritableByOthersIsRead) {
  struct Case {
    const char* name;
    LocalFileRefusal refusal;
  };
  const Case cases[] = {
      {"Regular", LocalFileRefusal::kNone},
      {"AtTheLimit", LocalFileRefusal::kNone},
      {"Missing", LocalFileRefusal::kMissing},
      {"LinkToARegularFile", LocalFileRefusal::kLink},
      {"LinkToDevZero", LocalFileRefusal::kLink},
      {"Directory", LocalFileRefusal::kNotRegular},
      {"Fifo", LocalFileRefusal::kNotRegular},
      {"WritableByOthers", LocalFileRefusal::kWritable},
      {"OwnedByAnotherUser", LocalFileRefusal::kOwner},
      {"OneByteTooMany", LocalFileRefusal::kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedTempDir dir("localfile.");
    const std::string path = dir.Path() + "/f", name = c.name;
    const std::string text = name == "AtTheLimit"       ? std::string(16, 'x')
                             : name == "OneByteTooMany" ? std::string(17, 'x')
                                                        : "line\n";
    if (name == "LinkToARegularFile") {
      std::ofstream(dir.Path() + "/real") << text;
      ASSERT_EQ(symlink((dir.Path() + "/real").c_str(), path.c_str()), 0);
    } else if (name == "LinkToDevZero") {
      ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
    } else if (name == "Directory") {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    } else if (name == "Fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else if (name != "Missing") {
      std::ofstream(path) << text;
      ASSERT_EQ(chmod(path.c_str(), name == "WritableByOthers" ? 0646 : 0644), 0);
      const uid_t other = geteuid() == 65534 ? 65533 : 65534;
      if (name == "OwnedByAnotherUser" && chown(path.c_str(), other, other) != 0)
        GTEST_SKIP() << "needs root to give the file away";
    }
    std::string out = "left over";
    EXPECT_EQ(ReadLocalFile(path.c_str(), 16, OwnerRule::kRootOrSelf, out), c.refusal);
    EXPECT_EQ(out, c.refusal == LocalFileRefusal::kNone ? text : "");
  }
}

// Root's files pass either rule; a file of the process's own user only the credential's.
TEST(LocalFile, TheOwnerRule) {
  testsupport::ScopedTempDir dir("localfile.");
  const std::string path = dir.Path() + "/f";
  std::ofstream(path) << "5\n";
  std::string out;
  EXPECT_EQ(ReadLocalFile(path.c_str(), 16, OwnerRule::kRootOrSelf, out), LocalFileRefusal::kNone);
  if (geteuid() == 0) {
    EXPECT_EQ(ReadLocalFile(path.c_str(), 16, OwnerRule::kRoot, out), LocalFileRefusal::kNone);
    if (chown(path.c_str(), 65534, 65534) == 0) {
      EXPECT_EQ(ReadLocalFile(path.c_str(), 16, OwnerRule::kRoot, out), LocalFileRefusal::kOwner);
      EXPECT_EQ(ReadLocalFile(path.c_str(), 16, OwnerRule::kRootOrSelf, out), LocalFileRefusal::kOwner);
    }
  } else {
    EXPECT_EQ(ReadLocalFile(path.c_str(), 16, OwnerRule::kRoot, out), LocalFileRefusal::kOwner);
  }
}

}  // namespace
}  // namespace platform
