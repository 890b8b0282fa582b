#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace platform {

namespace {

// A publisher that rewrites its segment in place, shrinking it, while this process holds it open: reading the
// bytes this process was given must not fault (a mapped segment raises SIGBUS past its new end).
TEST(SharedMemory, SegmentShrunkInPlaceWhileOpenIsStillReadable) {
  const std::string name = "shm-shrink." + std::to_string(getpid());
  const int fd = shm_open(("/" + name).c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  struct Unlink {
    const std::string& name;
    int fd;
    ~Unlink() {
      close(fd);
      shm_unlink(("/" + name).c_str());
    }
  } unlink_at_end{name, fd};
  const std::vector<uint8_t> bytes(130, 0x5A);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), 130);

  platform::IpcShmHandle handle = platform::OpenIpcSharedMem(name.c_str(), 130);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(ftruncate(fd, 0), 0);
  const uint8_t* address = nullptr;
  size_t size = 0;
  ASSERT_NE(platform::RetreiveIpcSharedMemAddress(handle, &address, &size), 0);
  ASSERT_EQ(size, 130u);
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i)
    sum += address[i];
  EXPECT_EQ(sum, 130u * 0x5A);
  platform::CloseIpcSharedMem(&handle);
  EXPECT_EQ(handle, 0u);

  // Shrunk below the needed size before the open: refused.
  EXPECT_EQ(platform::OpenIpcSharedMem(name.c_str(), 130), 0u);
}

// Segments that must not be taken, whatever they hold, and the refusal each reports; the marker bytes are
// right in every one. A FIFO must not block, a link is never followed.
TEST(SharedMemory, HostileSegmentsAreRefusedByKind) {
  const std::string name = "shm-hostile." + std::to_string(getpid());
  const std::string path = "/dev/shm/" + name;
  const std::string target = path + ".target";
  const auto plain = [&](const std::string& p, mode_t mode) {
    const int fd = open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0123456789abcdef0123456789abcdef", 33), 33);
    ASSERT_EQ(fchmod(fd, mode), 0);
    close(fd);
  };
  struct Case {
    const char* label;
    std::function<void()> plant;
    ShmRefusal expected;
  } cases[] = {
      {"link",
       [&] {
         plain(target, 0644);
         ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
       },
       ShmRefusal::kLink},
      {"fifo", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, ShmRefusal::kNotRegular},
      {"folder", [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, ShmRefusal::kNotRegular},
      {"writable_by_others", [&] { plain(path, 0666); }, ShmRefusal::kWritableByOthers},
      {"missing", [] {}, ShmRefusal::kMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.plant();
    ShmRefusal why = ShmRefusal::kNone;
    EXPECT_EQ(GetSharedMemAllocSize(name.c_str(), &why), 0u);
    EXPECT_EQ(why, c.expected);
    why = ShmRefusal::kNone;
    EXPECT_EQ(OpenIpcSharedMem(name.c_str(), 33, &why), 0u);
    EXPECT_EQ(why, c.expected);
    unlink(path.c_str());
    rmdir(path.c_str());
    unlink(target.c_str());
  }
  if (geteuid() == 0) {
    plain(path, 0644);
    ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
    ShmRefusal why = ShmRefusal::kNone;
    EXPECT_EQ(OpenIpcSharedMem(name.c_str(), 33, &why), 0u);
    EXPECT_EQ(why, ShmRefusal::kWrongOwner);
    unlink(path.c_str());
  }
}

// A segment claiming a gigabyte (all holes but its first bytes): only the bytes asked for are read and held.
TEST(SharedMemory, OversizedSegmentGivesOnlyTheBytesAskedFor) {
  const std::string name = "shm-sparse." + std::to_string(getpid());
  const std::string path = "/dev/shm/" + name;
  const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "marker", 6), 6);
  ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
  close(fd);
  ShmRefusal why = ShmRefusal::kTooSmall;
  EXPECT_EQ(GetSharedMemAllocSize(name.c_str(), &why), size_t{1} << 30);
  EXPECT_EQ(why, ShmRefusal::kNone);
  IpcShmHandle handle = OpenIpcSharedMem(name.c_str(), 33, &why);
  ASSERT_NE(handle, 0u);
  const uint8_t* address = nullptr;
  size_t size = 0;
  ASSERT_NE(RetreiveIpcSharedMemAddress(handle, &address, &size), 0);
  EXPECT_EQ(size, 33u);
  EXPECT_EQ(std::memcmp(address, "marker", 6), 0);
  CloseIpcSharedMem(&handle);
  // Too short for what is asked: refused as such.
  ASSERT_EQ(truncate(path.c_str(), 32), 0);
  EXPECT_EQ(OpenIpcSharedMem(name.c_str(), 33, &why), 0u);
  EXPECT_EQ(why, ShmRefusal::kTooSmall);
  unlink(path.c_str());
}

}  // namespace

}  // namespace platform
