#include "platform/partition_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

PartitionLock::Result PartitionLock::TryLock(const char* path) {
  if (fd_ >= 0)
    return Result::kLocked;
  // Only a partition: opening a FIFO or a character device has effects of its own (a FIFO's writer would
  // find a reader), so anything else is refused before it is opened.
  struct stat st;
  if (stat(path, &st) != 0) {
    error_ = errno;
    return Result::kFailed;
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    error_ = ENOTBLK;
    return Result::kFailed;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error_ = errno;
    return Result::kFailed;
  }
  int rc;
  while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int why = errno;
    close(fd);
    if (why == EWOULDBLOCK)
      return Result::kBusy;
    error_ = why;
    return Result::kFailed;
  }
  fd_ = fd;
  return Result::kLocked;
}

void PartitionLock::Unlock() {
  if (fd_ < 0)
    return;
  // Closing the only descriptor of the description releases the lock.
  close(fd_);
  fd_ = -1;
}

}  // namespace platform
