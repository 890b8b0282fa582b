#include "platform/partition_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/scoped_temp_dir.h"

namespace platform {
namespace {

TEST(PartitionLock, OneHolderAtATimeUntilUnlocked) {
  testsupport::ScopedTempDir dir("partlock.");
  const std::string path = dir.Path() + "/fallback.part";
  std::ofstream(path) << "partition";
  PartitionLock first, second;
  ASSERT_EQ(first.TryLock(path.c_str()), PartitionLock::Result::kLocked);
  EXPECT_EQ(first.TryLock(path.c_str()), PartitionLock::Result::kLocked);  // already held
  // The lock belongs to the open description: a second one, even in the same process, is refused.
  EXPECT_EQ(second.TryLock(path.c_str()), PartitionLock::Result::kBusy);
  EXPECT_FALSE(second.Held());
  first.Unlock();
  EXPECT_EQ(second.TryLock(path.c_str()), PartitionLock::Result::kLocked);
}

TEST(PartitionLock, NotInheritedByAnExecutedProgram) {
  testsupport::ScopedTempDir dir("partlock.");
  const std::string path = dir.Path() + "/fallback.part";
  std::ofstream(path) << "partition";
  PartitionLock held;
  ASSERT_EQ(held.TryLock(path.c_str()), PartitionLock::Result::kLocked);
  // flock(1) in a child tries the same lock; the child's exec closes our descriptor (O_CLOEXEC), so the
  // lock stays ours and flock -n fails. After Unlock it succeeds.
  auto childTakes = [&] {
    const std::string cmd = "flock -n " + path + " true";
    return std::system(cmd.c_str()) == 0;
  };
  EXPECT_FALSE(childTakes());
  held.Unlock();
  EXPECT_TRUE(childTakes());
}

TEST(PartitionLock, MissingOrNoPartitionFailsWithItsError) {
  PartitionLock lock;
  EXPECT_EQ(lock.TryLock("/nonexistent/fallback.part"), PartitionLock::Result::kFailed);
  EXPECT_EQ(lock.Error(), ENOENT);
  EXPECT_FALSE(lock.Held());
  // A FIFO is never opened (a writer at its other end would find a reader).
  testsupport::ScopedTempDir dir("partlock.");
  const std::string fifo = dir.Path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(lock.TryLock(fifo.c_str()), PartitionLock::Result::kFailed);
  EXPECT_EQ(lock.Error(), ENOTBLK);
  EXPECT_EQ(open(fifo.c_str(), O_WRONLY | O_NONBLOCK), -1);  // still no reader
  EXPECT_EQ(errno, ENXIO);
}

}  // namespace
}  // namespace platform
