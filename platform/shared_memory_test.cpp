#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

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

  IpcShmHandle handle = OpenIpcSharedMem(name.c_str(), 130);
  ASSERT_NE(handle, 0u);
  ASSERT_EQ(ftruncate(fd, 0), 0);
  const uint8_t* address = nullptr;
  size_t size = 0;
  ASSERT_NE(RetreiveIpcSharedMemAddress(handle, &address, &size), 0);
  ASSERT_EQ(size, 130u);
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i)
    sum += address[i];
  EXPECT_EQ(sum, 130u * 0x5A);
  CloseIpcSharedMem(&handle);
  EXPECT_EQ(handle, 0u);

  // Shrunk below the needed size before the open: refused.
  EXPECT_EQ(OpenIpcSharedMem(name.c_str(), 130), 0u);
}

}  // namespace

}  // namespace platform
