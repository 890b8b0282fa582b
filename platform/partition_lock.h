#pragma once
// PartitionLock: the advisory lock (flock, exclusive) that the updater holds on the fallback partition while
// an update is open, and that updater-slots takes before it changes the partition. The lock belongs to an
// open file description of its own, opened read-only and close-on-exec, so it never leaves the process
// through an exec and never lets its holder write; it ends when Unlock closes it or the process ends.
// Thread-bound: one owner at a time (the caller serialises).

#include <cerrno>

namespace platform {

class PartitionLock {
 public:
  enum class Result {
    kLocked,  // held now (or already held by this object)
    kBusy,    // another open file description holds it
    kFailed,  // the partition cannot be opened or locked: Error() tells why
  };

  PartitionLock() = default;
  ~PartitionLock() { Unlock(); }
  PartitionLock(const PartitionLock&) = delete;
  PartitionLock& operator=(const PartitionLock&) = delete;

  // Opens `path` (a regular file or a block device: anything else fails with ENOTBLK, unopened) and takes
  // the lock without waiting.
  Result TryLock(const char* path);
  // Releases the lock and closes the descriptor; nothing when none is held.
  void Unlock();

  bool Held() const { return fd_ >= 0; }
  // The errno of the last kFailed.
  int Error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace platform
