#include "platform/partition_node.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

int StatPartition(const char* path, PartitionNode& out) {
  struct stat st;
  if (stat(path, &st) != 0)
    return errno;
  out = PartitionNode{};
  if (S_ISBLK(st.st_mode)) {
    out.kind = NodeKind::kBlockDevice;
    out.device = st.st_rdev;
  } else {
    out.kind = S_ISREG(st.st_mode)    ? NodeKind::kRegularFile
               : S_ISFIFO(st.st_mode) ? NodeKind::kFifo
               : S_ISSOCK(st.st_mode) ? NodeKind::kSocket
                                      : NodeKind::kOther;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    if (out.kind == NodeKind::kRegularFile)
      out.size = static_cast<uint64_t>(st.st_size);
  }
  return 0;
}

int ProbeBlockDevice(const char* path, uint64_t& size) {
  const int fd = open(path, O_RDONLY | O_EXCL | O_CLOEXEC);
  if (fd < 0)
    return errno;
  uint64_t bytes = 0;
  const int result = ioctl(fd, BLKGETSIZE64, &bytes) == 0 ? 0 : errno;
  close(fd);
  if (result == 0)
    size = bytes;
  return result;
}

}  // namespace platform
