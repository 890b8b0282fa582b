#pragma once
// What the kernel says about the node of a firmware partition (a block device, or a partition kept as a
// file), for the checks before an update writes into it. Converts system results only: what to refuse is
// the partition writer's decision. Reentrant.

#include <cstdint>

namespace platform {

enum class NodeKind {
  kBlockDevice,
  kRegularFile,
  kFifo,    // opening one for writing waits for a reader
  kSocket,  // cannot be opened at all
  kOther,   // a directory or character device (a flash partition may be an MTD character device)
};

struct PartitionNode {
  NodeKind kind = NodeKind::kOther;
  // A block device is named by its device number (st_rdev), a file by its file system and inode.
  uint64_t device = 0;  // st_rdev of a block device, st_dev otherwise
  uint64_t inode = 0;   // st_ino; 0 for a block device
  uint64_t size = 0;    // st_size of a regular file; 0 otherwise (ProbeBlockDevice gives a device's)
};

// The node at `path`, links followed (as an open of the path would). 0, or the errno of stat().
int StatPartition(const char* path, PartitionNode& out);

// Opens the block device at `path` read-only and exclusively, reads its size in bytes (BLKGETSIZE64) and
// closes it. The kernel refuses the exclusive open with EBUSY while the device is mounted, is swap, or is
// held by another exclusive opener (a device mapper, RAID or loop set-up, a partitioning tool). 0 with
// `size` set, or the errno of the open or of the ioctl.
int ProbeBlockDevice(const char* path, uint64_t& size);

}  // namespace platform
